#pragma once
// Scripted media players for tests: each has names, a status and
// properties; transport methods change them as a player would, unless the
// test says the player ignores them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kiv/platform/media.hpp"

namespace kiv::platform {

struct FakeMediaPlayer {
  std::vector<std::string> bus_names;  // every name its connection owns
  std::string unique_name;
  std::string status = "Paused";
  MediaPlayerState state;  // PlaybackStatus in `state.player` follows `status`
  bool ignores_commands = false;
  bool status_times_out = false;  // its PlaybackStatus read times out
  // The titles Next and Previous step through; empty: they change nothing.
  std::vector<std::string> titles;
  std::size_t title_index = 0;
};

struct FakeMediaSend {
  std::string player;
  MediaMethod method;
  friend bool operator==(const FakeMediaSend&, const FakeMediaSend&) = default;
};

class FakeMediaPlayers final : public MediaPlayers {
 public:
  std::vector<FakeMediaPlayer> players_on_bus;
  std::vector<FakeMediaSend> sent;
  std::vector<std::string> state_reads;
  std::optional<Error> players_failure;  // every listing fails with it
  std::optional<Error> send_failure;     // every send fails with it
  // Runs after every send has taken effect (a player may then leave the bus).
  std::function<void(FakeMediaPlayers&)> after_send;

  FakeMediaPlayer& add(std::string suffix, std::string status, MediaPlayerState state = {});

  Result<std::vector<MediaPlayerName>> players() override;
  Result<MediaPlayerState> state(const std::string& player) override;
  Status send(const std::string& player, MediaMethod method) override;

 private:
  FakeMediaPlayer* find(const std::string& player);
  static void apply(FakeMediaPlayer& player, MediaMethod method);
};

}  // namespace kiv::platform
