#include "display_geometry.hpp"

#include <algorithm>

namespace kiv::driver_overlay_macos::native {

double distance_squared(Point p, const Rect& r) {
  double dx = 0, dy = 0;
  if (p.x < r.x) {
    dx = r.x - p.x;
  } else if (p.x > r.x + r.width) {
    dx = p.x - (r.x + r.width);
  }
  if (p.y < r.y) {
    dy = r.y - p.y;
  } else if (p.y > r.y + r.height) {
    dy = p.y - (r.y + r.height);
  }
  return dx * dx + dy * dy;
}

std::optional<OverlayMonitor> monitor_for(const std::vector<OverlayMonitor>& monitors, Point p, bool root) {
  if (monitors.empty()) return std::nullopt;
  for (const auto& monitor : monitors) {
    if ((root ? monitor.root : monitor.screen).contains(p)) return monitor;
  }
  const OverlayMonitor* best = &monitors.front();
  double best_distance = distance_squared(p, root ? best->root : best->screen);
  for (const auto& monitor : monitors) {
    double distance = distance_squared(p, root ? monitor.root : monitor.screen);
    if (distance < best_distance) {
      best = &monitor;
      best_distance = distance;
    }
  }
  return *best;
}

Point root_point(const std::vector<OverlayMonitor>& monitors, Point screen) {
  auto monitor = monitor_for(monitors, screen, false);
  if (!monitor) return screen;
  return {monitor->root.x + (screen.x - monitor->screen.x), monitor->root.y + (screen.y - monitor->screen.y)};
}

Point screen_point(const std::vector<OverlayMonitor>& monitors, Point root) {
  auto monitor = monitor_for(monitors, root, true);
  if (!monitor) return root;
  return {monitor->screen.x + (root.x - monitor->root.x), monitor->screen.y + (root.y - monitor->root.y)};
}

std::optional<Rect> root_bounds(const std::vector<OverlayMonitor>& monitors) {
  if (monitors.empty()) return std::nullopt;
  const Rect& first = monitors.front().root;
  double left = first.x, top = first.y, right = first.x + first.width, bottom = first.y + first.height;
  for (const auto& monitor : monitors) {
    const Rect& r = monitor.root;
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace kiv::driver_overlay_macos::native
