#include "kiv/platform/fake_media.hpp"

#include <algorithm>

namespace kiv::platform {

FakeMediaPlayer& FakeMediaPlayers::add(std::string suffix, std::string status, MediaPlayerState state) {
  FakeMediaPlayer player;
  player.bus_names.push_back(kMprisPrefix + suffix);
  player.unique_name = ":1." + std::to_string(players_on_bus.size() + 10);
  player.status = std::move(status);
  player.state = std::move(state);
  players_on_bus.push_back(std::move(player));
  return players_on_bus.back();
}

FakeMediaPlayer* FakeMediaPlayers::find(const std::string& player) {
  for (auto& candidate : players_on_bus) {
    if (candidate.unique_name == player ||
        std::find(candidate.bus_names.begin(), candidate.bus_names.end(), player) != candidate.bus_names.end()) {
      return &candidate;
    }
  }
  return nullptr;
}

Result<std::vector<MediaPlayerName>> FakeMediaPlayers::players() {
  if (players_failure) return kiv::base::err(*players_failure);
  std::vector<MediaPlayerName> out;
  for (const auto& player : players_on_bus) {
    for (const auto& name : player.bus_names) {
      MediaPlayerName entry{name, player.unique_name, player.status, std::nullopt};
      if (player.status_times_out) {
        entry.playback_status.reset();
        entry.status_error = Error{ErrorKind::timed_out, "Get: Timeout was reached", ""};
      }
      out.push_back(std::move(entry));
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.bus_name < b.bus_name; });
  return out;
}

Result<MediaPlayerState> FakeMediaPlayers::state(const std::string& player) {
  state_reads.push_back(player);
  FakeMediaPlayer* found = find(player);
  if (!found) return fail(ErrorKind::not_found, "GetAll: The name " + player + " does not have an owner");
  if (found->status_times_out) return fail(ErrorKind::timed_out, "GetAll: Timeout was reached");
  MediaPlayerState state = found->state;
  state.player["PlaybackStatus"] = found->status;
  if (!found->titles.empty()) state.metadata["xesam:title"] = found->titles[found->title_index];
  return state;
}

Status FakeMediaPlayers::send(const std::string& player, MediaMethod method) {
  sent.push_back({player, method});
  if (send_failure) return kiv::base::err(*send_failure);
  FakeMediaPlayer* found = find(player);
  if (!found) return fail(ErrorKind::not_found, "The name " + player + " does not have an owner");
  if (!found->ignores_commands) apply(*found, method);
  if (after_send) after_send(*this);
  return ok();
}

void FakeMediaPlayers::apply(FakeMediaPlayer& player, MediaMethod method) {
  FakeMediaPlayer* found = &player;
  const std::size_t count = found->titles.size();
  switch (method) {
    case MediaMethod::Play: found->status = "Playing"; break;
    case MediaMethod::Pause: found->status = "Paused"; break;
    case MediaMethod::PlayPause: found->status = found->status == "Playing" ? "Paused" : "Playing"; break;
    case MediaMethod::Next:
      if (count) found->title_index = (found->title_index + 1) % count;
      break;
    case MediaMethod::Previous:
      if (count) found->title_index = (found->title_index + count - 1) % count;
      break;
  }
}

}  // namespace kiv::platform
