#include "player_choice.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace kiv::media_macos {

using kiv::platform::MediaPlayerName;

std::vector<MediaPlayerName> counted_players(std::vector<MediaPlayerName> listed) {
  std::sort(listed.begin(), listed.end(),
            [](const MediaPlayerName& a, const MediaPlayerName& b) { return a.bus_name < b.bus_name; });
  std::vector<MediaPlayerName> out;
  std::set<std::string> connections;
  for (auto& player : listed) {
    if (player.bus_name == kPlayerctldName) continue;
    if (!player.unique_name.empty() && !connections.insert(player.unique_name).second) continue;
    if (!player.playback_status) continue;
    out.push_back(std::move(player));
  }
  return out;
}

std::vector<MediaPlayerName> now_playing_candidates(const std::vector<MediaPlayerName>& counted) {
  std::vector<MediaPlayerName> out;
  for (const char* wanted : {"Playing", "Paused"}) {
    for (const auto& player : counted) {
      if (player.playback_status == wanted) out.push_back(player);
    }
  }
  return out;
}

}  // namespace kiv::media_macos
