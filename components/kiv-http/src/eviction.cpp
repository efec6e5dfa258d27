#include "eviction.hpp"

namespace kiv::http::detail {

namespace {

// Lower goes first; none never goes.
std::optional<int> tier(const PlaceHolder& place, const Newcomer& newcomer, bool route_authenticates,
                        std::chrono::steady_clock::time_point now) {
  if (place.held) return std::nullopt;
  if (place.refused) return 0;
  if (place.trusted) {
    if (place.owing || place.busy) return std::nullopt;
    return 2;
  }
  if (place.owing && !route_authenticates) return std::nullopt;
  if (place.owing && place.stalled) return 1;
  if (place.answered || now - place.opened >= kFirstRequestGrace) return place.owing ? 3 : 2;
  if (place.source == newcomer.source) return 5;
  if (newcomer.known && !place.known) return 4;
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> choose_victim(std::span<const PlaceHolder> places, const Newcomer& newcomer,
                                         bool route_authenticates, std::chrono::steady_clock::time_point now) {
  std::optional<std::size_t> chosen;
  int chosen_tier = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto rank = tier(places[i], newcomer, route_authenticates, now);
    if (!rank) continue;
    if (!chosen || *rank < chosen_tier ||
        (*rank == chosen_tier && places[i].last_active < places[*chosen].last_active)) {
      chosen = i;
      chosen_tier = *rank;
    }
  }
  return chosen;
}

}  // namespace kiv::http::detail
