#pragma once
// A player's MPRIS properties as the now-playing state.

#include <string>

#include "kiv/media_macos/media.hpp"

namespace kiv::media_macos {

inline constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// `listed_status` stands in when the properties carry no PlaybackStatus.
// Present only when the status is "Playing" or "Paused".
NowPlayingState state_from(const kiv::platform::MediaPlayerState& properties, const std::string& bus_name,
                           const std::string& listed_status);

}  // namespace kiv::media_macos
