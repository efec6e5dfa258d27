#pragma once
// Points and rectangles of the overlay model: global screen coordinates in
// logical points, y growing downwards.

namespace kiv::driver_overlay_common {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// `x`, `y` is the top-left corner.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  Point center() const { return {x + width / 2, y + height / 2}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kiv::driver_overlay_common
