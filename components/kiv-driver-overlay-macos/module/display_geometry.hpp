#pragma once
// Converting points between the global screen space (origin at the primary
// monitor's corner) and the window system's root space, monitor by
// monitor. Both grow downwards, so a conversion only translates.

#include <optional>
#include <vector>

#include "kiv/platform/overlay_windows.hpp"

namespace kiv::driver_overlay_macos::native {

using kiv::platform::OverlayMonitor;
using kiv::platform::Point;
using kiv::platform::Rect;

// 0 inside `r`, else the squared distance to its nearest edge.
double distance_squared(Point p, const Rect& r);

// The first monitor whose frame (half-open) holds `p`, else the nearest one,
// the earlier on a tie; none without monitors. `root` chooses the frame.
std::optional<OverlayMonitor> monitor_for(const std::vector<OverlayMonitor>& monitors, Point p, bool root);

// Screen to root space; unchanged without monitors.
Point root_point(const std::vector<OverlayMonitor>& monitors, Point screen);
// Root to screen space; unchanged without monitors.
Point screen_point(const std::vector<OverlayMonitor>& monitors, Point root);

// The smallest rectangle of root space holding every monitor; none without monitors.
std::optional<Rect> root_bounds(const std::vector<OverlayMonitor>& monitors);

}  // namespace kiv::driver_overlay_macos::native
