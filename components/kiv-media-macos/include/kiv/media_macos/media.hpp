#pragma once
// The system's now-playing state and the transport commands, read from and
// sent to the media players of the session bus. Which player is "now
// playing": the names beginning "org.mpris.MediaPlayer2." in byte order, a
// connection counted once under its first name, the playerctld mirror left
// out; the first that is playing, else the first that is paused.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/platform/media.hpp"

namespace kiv::media_macos {

struct NowPlayingState {
  bool present = false;
  bool is_playing = false;
  std::optional<std::string> source_bundle_id;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> duration_seconds;
  std::optional<double> elapsed_seconds;
  std::optional<double> playback_rate;
  std::optional<std::string> content_item_id;
  std::optional<bool> supports_like;
  std::optional<bool> is_liked;
  friend bool operator==(const NowPlayingState&, const NowPlayingState&) = default;
};

inline constexpr const char* kNowPlayingSchema = "now-playing-v0";

// The JSON form of one state: every member written, absent values as null.
struct NowPlayingOutput : NowPlayingState {
  std::string schema_version = kNowPlayingSchema;
  friend bool operator==(const NowPlayingOutput&, const NowPlayingOutput&) = default;
};

enum class MediaCommand : std::uint8_t { Play, Pause, Toggle, Next, Previous };

// "play", "pause", "toggle", "next", "previous"
std::string_view command_name(MediaCommand command);
// Play, Pause, PlayPause, Next, Previous
kiv::platform::MediaMethod mpris_method(MediaCommand command);

struct MediaControlOutcome {
  std::string command;
  NowPlayingOutput before;
  NowPlayingOutput after;
  // False means only that the observation did not prove the effect.
  bool verified = false;

  static MediaControlOutcome make(MediaCommand command, const NowPlayingState& before, const NowPlayingState& after);
  friend bool operator==(const MediaControlOutcome&, const MediaControlOutcome&) = default;
};

inline constexpr const char* kDefaultRecovery = "retry the now-playing read";

struct MediaError {
  struct Native {
    std::string message;
    std::string recovery;
    friend bool operator==(const Native&, const Native&) = default;
  };
  struct UnsupportedPlatform {
    friend bool operator==(const UnsupportedPlatform&, const UnsupportedPlatform&) = default;
  };
  // The player did not carry out a transport command (the reads went well).
  struct CommandFailed {
    std::string command;  // command_name()
    std::string message;
    std::string recovery;
    friend bool operator==(const CommandFailed&, const CommandFailed&) = default;
  };
  std::variant<Native, UnsupportedPlatform, CommandFailed> kind;

  // The recovery is the given one, else kDefaultRecovery.
  static MediaError native(std::string message, std::optional<std::string> recovery = std::nullopt);
  // `player` (its bus name) did not answer `command`, or refused it.
  static MediaError command_failed(MediaCommand command, const std::string& player,
                                   const kiv::platform::Error& error);
  // "macos now-playing read failed: {}; recovery={}",
  // "now-playing read is only available on macOS" or
  // "media command {} failed: {}; recovery={}".
  std::string to_string() const;
  friend bool operator==(const MediaError&, const MediaError&) = default;
};

NowPlayingOutput build_now_playing_output(const NowPlayingState& state);

void to_json(kiv::base::Json& out, const NowPlayingOutput& output);
void to_json(kiv::base::Json& out, const MediaControlOutcome& outcome);

inline constexpr std::chrono::milliseconds kControlWait{200};

// The state of the chosen player; nothing chosen reads as not present.
kiv::base::Result<NowPlayingState, MediaError> now_playing(kiv::platform::MediaPlayers& players);

// Reads, sends the command to the player read (with none chosen, to the
// first player whatever its status; with no player, to none), waits `wait`
// and reads that same player again.
kiv::base::Result<MediaControlOutcome, MediaError> control(kiv::platform::MediaPlayers& players,
                                                           MediaCommand command,
                                                           std::chrono::milliseconds wait = kControlWait);

}  // namespace kiv::media_macos
