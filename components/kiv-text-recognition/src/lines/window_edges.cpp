#include "lines/window_edges.hpp"

#include <algorithm>
#include <cstdlib>

namespace kiv::text_recognition {

LineBox without_window_edges(const GreyImage& image, const LineBox& line, const LineBox& crop, int ground) {
  const int height = line.bottom - line.top;
  if (height <= 0 || image.width <= 0) return crop;
  // An edge reaches a line height above and below the line: no glyph does,
  // and a stem of the rows above and below would have to meet it exactly.
  const int top = std::max(0, line.top - height);
  const int bottom = std::min(image.height, line.bottom + height);
  int contrast = 0;
  for (int y = line.top; y < line.bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = std::max(0, line.left); x < std::min(image.width, line.right); ++x)
      contrast = std::max(contrast, std::abs(row[x] - ground));
  }
  if (contrast == 0) return crop;
  // A column standing more than a `share`-th of the contrast out of the
  // ground all the way; an edge's blurred side (an enlarged image's) is
  // cut with it.
  const auto edge = [&](int x, int share) {
    if (x < 0 || x >= image.width) return false;
    for (int y = top; y < bottom; ++y) {
      if (share * std::abs(image.pixels[static_cast<std::size_t>(y) * image.width + x] - ground) <= contrast)
        return false;
    }
    return true;
  };
  constexpr int kEdge = 2;
  constexpr int kBlur = 8;
  const int depth = height / 2;
  // An edge just outside the crop counts too: its blurred side, or a
  // fainter border beside it, may lie inside.
  LineBox out = crop;
  for (int x = std::min(line.left + depth, crop.right) - 1; x >= crop.left - depth; --x) {
    if (!edge(x, kEdge)) continue;
    while (x + 1 < crop.right && edge(x + 1, kBlur)) ++x;
    out.left = std::max(out.left, x + 1);
    break;
  }
  for (int x = std::max(line.right - depth, out.left); x < crop.right + depth; ++x) {
    if (!edge(x, kEdge)) continue;
    while (x - 1 >= out.left && edge(x - 1, kBlur)) --x;
    out.right = std::min(out.right, x);
    break;
  }
  return out;
}

}  // namespace kiv::text_recognition
