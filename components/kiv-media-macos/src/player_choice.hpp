#pragma once
// Which of the listed players the now-playing state is about.

#include <optional>
#include <vector>

#include "kiv/platform/media.hpp"

namespace kiv::media_macos {

inline constexpr const char* kPlayerctldName = "org.mpris.MediaPlayer2.playerctld";

// The players that count, in byte order of their names: each connection once
// under its first name, without the playerctld mirror and without players
// whose status could not be read.
std::vector<kiv::platform::MediaPlayerName> counted_players(std::vector<kiv::platform::MediaPlayerName> listed);

// The candidates for now-playing, best first: the playing ones, then the paused ones.
std::vector<kiv::platform::MediaPlayerName> now_playing_candidates(
    const std::vector<kiv::platform::MediaPlayerName>& counted);

}  // namespace kiv::media_macos
