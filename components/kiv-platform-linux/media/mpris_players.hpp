#pragma once
// The media players of the D-Bus session bus over GDBus (MPRIS).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kiv/platform/media.hpp"

namespace kiv::platform::linux_x11 {

struct MprisOptions {
  // The session bus; none: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus
  // when that socket exists. A bus is never started.
  std::optional<std::string> bus_address;
  std::chrono::milliseconds call_timeout{2000};  // every call, and connecting
};

// Connects on the first call; fails "cannot connect to the D-Bus session
// bus: {why}" when there is no bus.
std::unique_ptr<MediaPlayers> make_mpris_players(MprisOptions options = {});

}  // namespace kiv::platform::linux_x11
