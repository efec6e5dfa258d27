#pragma once
// The media players on the session bus (MPRIS): which there are, what one of
// them reports, and one transport method sent to one of them. Nothing here
// chooses a player: that is the caller's rule.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv/platform/error.hpp"

namespace kiv::platform {

// A property's value as the player sent it: `other` for any type the readers
// do not use (a structure, a dictionary, a list of numbers).
struct MediaOtherValue {
  friend bool operator==(const MediaOtherValue&, const MediaOtherValue&) = default;
};
using MediaValue = std::variant<MediaOtherValue, bool, std::int64_t, double, std::string, std::vector<std::string>>;
using MediaProperties = std::map<std::string, MediaValue>;

struct MediaPlayerName {
  std::string bus_name;     // "org.mpris.MediaPlayer2.<suffix>"
  std::string unique_name;  // the connection that owns it, ":1.42"
  // Its PlaybackStatus ("Playing", "Paused", "Stopped"), else why it could not be read.
  std::optional<std::string> playback_status;
  std::optional<Error> status_error;
  friend bool operator==(const MediaPlayerName&, const MediaPlayerName&) = default;
};

struct MediaPlayerState {
  MediaProperties player;    // the properties of org.mpris.MediaPlayer2.Player
  MediaProperties metadata;  // its Metadata entries, when Metadata is a dictionary
  std::optional<MediaValue> desktop_entry;  // DesktopEntry of org.mpris.MediaPlayer2, when it has one
  friend bool operator==(const MediaPlayerState&, const MediaPlayerState&) = default;
};

enum class MediaMethod { Play, Pause, PlayPause, Next, Previous };

// "Play", "Pause", "PlayPause", "Next", "Previous"
const char* media_method_name(MediaMethod method);

inline constexpr const char* kMprisPrefix = "org.mpris.MediaPlayer2.";

class MediaPlayers {
 public:
  virtual ~MediaPlayers() = default;
  // Every name on the bus that begins with kMprisPrefix, in byte order, each
  // with its owner and status. Fails when there is no bus or it cannot list.
  virtual Result<std::vector<MediaPlayerName>> players() = 0;
  // One player's properties; `player` is a bus name or a unique name.
  virtual Result<MediaPlayerState> state(const std::string& player) = 0;
  // Calls one method of org.mpris.MediaPlayer2.Player and waits for its reply.
  virtual Status send(const std::string& player, MediaMethod method) = 0;
};

}  // namespace kiv::platform
