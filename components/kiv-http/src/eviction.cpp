#include "eviction.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace kiv::http::detail {

namespace {

// The name of a place's group at `level`; the source alone at level 0.
std::string_view group_at(const SourceGroups& groups, std::string_view source, std::size_t level) {
  if (level == 0) return groups[0].empty() ? source : groups[0];
  return groups[level];
}

// How many places each group holds, and what a group may hold.
class GroupCounts {
 public:
  GroupCounts(std::span<const PlaceHolder> places, std::size_t capacity) {
    for (std::size_t level = 0; level < kShareDivisors.size(); ++level)
      shares_[level] = std::max<std::size_t>(1, capacity / kShareDivisors[level]);
    counts_.reserve(places.size() * 2);
    for (const auto& place : places)
      for (std::size_t level = 0; level < kShareDivisors.size(); ++level)
        if (auto name = group_at(place.groups, place.source, level); !name.empty()) ++counts_[name];
  }
  std::size_t count(std::string_view name) const {
    auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
  }
  std::size_t share(std::size_t level) const { return shares_[level]; }
  // The finest level whose group holds its share already: one more would pass it.
  std::optional<std::size_t> full_level(const SourceGroups& groups, std::string_view source) const {
    for (std::size_t level = 0; level < kShareDivisors.size(); ++level) {
      auto name = group_at(groups, source, level);
      if (!name.empty() && count(name) >= shares_[level]) return level;
    }
    return std::nullopt;
  }
  // How far its most crowded group is past its share, as a fraction of it.
  double load(const PlaceHolder& place) const {
    double most = 0;
    for (std::size_t level = 0; level < kShareDivisors.size(); ++level)
      if (auto name = group_at(place.groups, place.source, level); !name.empty())
        most = std::max(most, static_cast<double>(count(name)) / static_cast<double>(shares_[level]));
    return most;
  }

 private:
  std::array<std::size_t, kShareDivisors.size()> shares_{};
  std::unordered_map<std::string_view, std::size_t> counts_;
};

// Lower goes first; none never goes.
std::optional<int> tier(const PlaceHolder& place, bool route_authenticates, std::chrono::steady_clock::time_point now) {
  if (place.held) return std::nullopt;
  if (place.refused) return 0;
  if (place.trusted) {
    if (place.owing || place.busy) return std::nullopt;
    return 2;
  }
  if (place.owing && !route_authenticates) return std::nullopt;
  if (place.owing && place.stalled) return 1;
  if (place.answered || now - place.opened >= kFirstRequestGrace) return place.owing ? 3 : 2;
  return 4;  // inside its grace
}

}  // namespace

std::optional<std::size_t> choose_victim(std::span<const PlaceHolder> places, const Newcomer& newcomer,
                                         std::size_t capacity, bool route_authenticates,
                                         std::chrono::steady_clock::time_point now) {
  GroupCounts counts(places, capacity);
  auto full = counts.full_level(newcomer.groups, newcomer.source);
  auto newcomer_holds = counts.count(group_at(newcomer.groups, newcomer.source, 0));
  // Whether one inside its grace may go, and how soon: (unknown first, most
  // crowded first).
  auto graced = [&](const PlaceHolder& place) -> std::optional<std::pair<int, double>> {
    double load = counts.load(place);
    bool over = load > 1.0;
    auto source_holds = counts.count(group_at(place.groups, place.source, 0));
    bool source_over = source_holds > counts.share(0);
    if (place.known && !newcomer.known && !source_over) return std::nullopt;
    bool may = false;
    if (full) {
      may = group_at(place.groups, place.source, *full) == group_at(newcomer.groups, newcomer.source, *full);
    } else {
      may = over || place.source == newcomer.source || (newcomer.known && !place.known) ||
            source_holds >= newcomer_holds + 2;
    }
    if (!may) return std::nullopt;
    return std::pair{place.known ? 1 : 0, -load};
  };
  std::optional<std::size_t> chosen;
  std::tuple<int, int, double, std::chrono::steady_clock::time_point> best{};
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto rank = tier(places[i], route_authenticates, now);
    if (!rank) continue;
    std::pair<int, double> order{0, 0.0};
    if (*rank == 4) {
      auto allowed = graced(places[i]);
      if (!allowed) continue;
      order = *allowed;
    }
    std::tuple key{*rank, order.first, order.second, places[i].last_active};
    if (!chosen || key < best) {
      chosen = i;
      best = key;
    }
  }
  return chosen;
}

}  // namespace kiv::http::detail
