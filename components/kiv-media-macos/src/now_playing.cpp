#include <thread>

#include "kiv/media_macos/media.hpp"
#include "player_choice.hpp"
#include "player_state.hpp"

namespace kiv::media_macos {

namespace {

using kiv::platform::MediaPlayerName;
using kiv::platform::MediaPlayers;

MediaError media_error(const kiv::platform::Error& error) {
  if (error.recovery_hint.empty()) return MediaError::native(error.message);
  return MediaError::native(error.message, error.recovery_hint);
}

// The player a read settled on and what it reported.
struct Reading {
  std::optional<MediaPlayerName> player;
  NowPlayingState state;
};

// Where its messages go: its connection when known, else its name.
std::string address_of(const MediaPlayerName& player) {
  return player.unique_name.empty() ? player.bus_name : player.unique_name;
}

// One player's state; one that cannot be read, has left or is stopped reads as nothing.
NowPlayingState read_player(MediaPlayers& players, const MediaPlayerName& player) {
  auto properties = players.state(address_of(player));
  if (!properties.ok()) return {};
  return state_from(*properties, player.bus_name, player.playback_status.value_or(""));
}

kiv::base::Result<std::vector<MediaPlayerName>, MediaError> counted(MediaPlayers& players) {
  auto listed = players.players();
  if (!listed.ok()) return kiv::base::err(media_error(listed.error()));
  return counted_players(std::move(*listed));
}

// The first candidate whose properties can be read, and its state.
Reading choose(MediaPlayers& players, const std::vector<MediaPlayerName>& counted) {
  for (const auto& candidate : now_playing_candidates(counted)) {
    NowPlayingState state = read_player(players, candidate);
    if (state.present) return Reading{candidate, std::move(state)};
  }
  return {};
}

}  // namespace

kiv::base::Result<NowPlayingState, MediaError> now_playing(MediaPlayers& players) {
  auto listed = counted(players);
  if (!listed) return kiv::base::err(std::move(listed).error());
  return choose(players, *listed).state;
}

kiv::base::Result<MediaControlOutcome, MediaError> control(MediaPlayers& players, MediaCommand command,
                                                           std::chrono::milliseconds wait) {
  auto listed = counted(players);
  if (!listed) return kiv::base::err(std::move(listed).error());
  Reading before = choose(players, *listed);
  std::optional<MediaPlayerName> target = before.player;
  if (!target && !listed->empty()) target = listed->front();
  if (!target) return MediaControlOutcome::make(command, before.state, NowPlayingState{});

  const auto method = mpris_method(command);
  if (auto sent = players.send(address_of(*target), method); !sent.ok()) {
    return kiv::base::err(MediaError::command_failed(command, target->bus_name, sent.error()));
  }
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
  NowPlayingState after = read_player(players, *target);
  return MediaControlOutcome::make(command, before.state, after);
}

}  // namespace kiv::media_macos
