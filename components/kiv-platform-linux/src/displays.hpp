#pragma once
// Monitors through XRandR, in global coordinates.

#include <vector>

#include "kiv/platform/geometry.hpp"
#include "kiv/platform/window_server.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// Monitors with id = first output XID (the monitor's name atom when it has
// no output), scale 1.0, and the primary one (monitor 0 when none is
// primary) marked main. Coordinates are relative to the main monitor.
std::vector<DisplayInfo> read_displays(XConnection& x);

// Root coordinates of the main monitor's top-left corner: subtract it from
// root coordinates to get global ones.
Point desktop_origin(XConnection& x);

}  // namespace kiv::platform::linux_x11
