#pragma once
// What the media-services module hands out: the media players of the
// session bus, which need GLib's D-Bus client. Only abstract services,
// standard values and `Result`s cross between the module and the program.

#include <cstdint>
#include <memory>

#include "kiv/platform/error.hpp"
#include "kiv/platform/media.hpp"

namespace kiv::platform::linux_x11 {

// Changes whenever the table or anything it passes changes shape.
inline constexpr std::uint32_t kMediaServicesVersion = 1;

struct MediaServicesTable {
  std::uint32_t version = kMediaServicesVersion;
  std::unique_ptr<MediaPlayers> (*make_media_players)() = nullptr;
};

inline constexpr const char* kMediaServicesEntry = "kiv_media_services";
using MediaServicesEntry = const MediaServicesTable* (*)(std::uint32_t version);
using MediaServicesSource = Result<const MediaServicesTable*> (*)();

}  // namespace kiv::platform::linux_x11
