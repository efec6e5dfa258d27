#include "lines/layout_boxes.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kiv::text_recognition {

bool LineMask::keeps(int x, int y) const {
  const int at_x = static_cast<int>(std::floor(static_cast<double>(x) / scale.x)) - box.left;
  const int at_y = static_cast<int>(std::floor(static_cast<double>(y) / scale.y)) - box.top;
  const int width = box.right - box.left;
  if (at_x < 0 || at_y < 0 || at_x >= width || at_y >= box.bottom - box.top) return false;
  return keep[static_cast<std::size_t>(at_y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(at_x)] != 0;
}

LineBox scaled_box(const LineBox& box, LayoutScale scale, int width, int height) {
  const auto scaled = [](int v, double by, auto round, int limit) {
    return std::clamp(static_cast<int>(round(static_cast<double>(v) * by)), 0, limit);
  };
  const auto down = [](double v) { return std::floor(v); };
  const auto up = [](double v) { return std::ceil(v); };
  return LineBox{scaled(box.left, scale.x, down, width), scaled(box.top, scale.y, down, height),
                 scaled(box.right, scale.x, up, width), scaled(box.bottom, scale.y, up, height)};
}

LineBox layout_box(const LineBox& box, LayoutScale scale) {
  const auto down = [](int v, double by) { return static_cast<int>(std::floor(static_cast<double>(v) / by)); };
  const auto up = [](int v, double by) { return static_cast<int>(std::ceil(static_cast<double>(v) / by)); };
  return LineBox{down(box.left, scale.x), down(box.top, scale.y), up(box.right, scale.x), up(box.bottom, scale.y)};
}

}  // namespace kiv::text_recognition
