#include "player_state.hpp"

#include <cstdint>
#include <vector>

namespace kiv::media_macos {

namespace {

using kiv::platform::MediaProperties;
using kiv::platform::MediaValue;

const MediaValue* find(const MediaProperties& properties, const char* key) {
  auto found = properties.find(key);
  return found == properties.end() ? nullptr : &found->second;
}

std::optional<std::string> text(const MediaProperties& properties, const char* key) {
  const MediaValue* value = find(properties, key);
  if (!value) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(value)) return *s;
  return std::nullopt;
}

std::optional<double> number(const MediaProperties& properties, const char* key) {
  const MediaValue* value = find(properties, key);
  if (!value) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(value)) return *d;
  return std::nullopt;
}

std::optional<double> microseconds_as_seconds(const MediaProperties& properties, const char* key) {
  auto value = number(properties, key);
  if (!value) return std::nullopt;
  return *value / 1'000'000.0;
}

// A list of artists joined with ", "; a single string as it is.
std::optional<std::string> artists(const MediaProperties& metadata) {
  const MediaValue* value = find(metadata, "xesam:artist");
  if (!value) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(value)) return *s;
  if (const auto* list = std::get_if<std::vector<std::string>>(value)) {
    std::string joined;
    for (const auto& artist : *list) {
      if (!joined.empty()) joined += ", ";
      joined += artist;
    }
    return joined;
  }
  return std::nullopt;
}

}  // namespace

NowPlayingState state_from(const kiv::platform::MediaPlayerState& properties, const std::string& bus_name,
                           const std::string& listed_status) {
  const std::string status = text(properties.player, "PlaybackStatus").value_or(listed_status);
  NowPlayingState state;
  if (status != "Playing" && status != "Paused") return state;
  state.present = true;
  state.is_playing = status == "Playing";

  const std::string* entry = properties.desktop_entry ? std::get_if<std::string>(&*properties.desktop_entry) : nullptr;
  if (entry && !entry->empty()) {
    state.source_bundle_id = *entry;
  } else if (bus_name.starts_with(kiv::platform::kMprisPrefix)) {
    state.source_bundle_id = bus_name.substr(std::string(kiv::platform::kMprisPrefix).size());
  }
  state.title = text(properties.metadata, "xesam:title");
  state.artist = artists(properties.metadata);
  state.album = text(properties.metadata, "xesam:album");
  state.duration_seconds = microseconds_as_seconds(properties.metadata, "mpris:length");
  state.elapsed_seconds = microseconds_as_seconds(properties.player, "Position");
  state.playback_rate = number(properties.player, "Rate");
  state.content_item_id = text(properties.metadata, "mpris:trackid");
  if (state.content_item_id == kNoTrack) state.content_item_id.reset();
  return state;
}

}  // namespace kiv::media_macos
