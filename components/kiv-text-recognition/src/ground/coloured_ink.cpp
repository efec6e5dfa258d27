#include "ground/coloured_ink.hpp"

#include "ground/colour_spread.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kiv::text_recognition {

void darken_coloured_ink(GreyImage& picture, int left, int top, const GreyImage& image, const LineBox& crop,
                         LightInk ink) {
  const ColourSpread spread(image.colours);
  if (!spread.known() || spread.width() != image.width || spread.height() != image.height) return;
  const int x0 = std::max(0, crop.left);
  const int x1 = std::min(image.width, crop.right);
  const int y0 = std::max(0, crop.top);
  const int y1 = std::min(image.height, crop.bottom);
  if (x1 <= x0 || y1 <= y0) return;
  const auto at = [](const GreyImage& g, int x, int y) {
    return static_cast<int>(g.pixels[static_cast<std::size_t>(y) * g.width + x]);
  };
  std::array<int, 256> counts{};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++counts[static_cast<std::size_t>(spread.at(x, y))];
  const int ground = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  if (ground >= kGreyInkGround) return;
  // how far each column stands out of the ground by its colour and by its grey
  const auto width = static_cast<std::size_t>(x1 - x0);
  std::vector<int> coloured(width, 0), grey(width, 0);
  int reach = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const auto c = static_cast<std::size_t>(x - x0);
      coloured[c] = std::max(coloured[c], spread.at(x, y) - ground);
      grey[c] = std::max(grey[c], at(image, x, y) - ink.ground);
    }
  }
  for (int far : coloured) reach = std::max(reach, far);
  if (reach < kInkContrast) return;
  // an icon's coloured body, half the line's height wide or more, fills
  // most of its box; a word's strokes leave paper between them
  const auto solid = [&](int from, int to) {
    int filled = 0, first = y1, last = y0 - 1;
    for (int y = y0; y < y1; ++y)
      for (int x = from; x < to; ++x)
        if (spread.at(x, y) - ground >= kInkContrast) {
          ++filled;
          first = std::min(first, y);
          last = std::max(last, y);
        }
    return 2 * (to - from) >= y1 - y0 && kSolidShare * (to - from) * (last - first + 1) <= 100 * filled;
  };
  std::vector<bool> faint(width, false);
  for (std::size_t c = 0; c < width;) {
    if (coloured[c] < kInkContrast) {
      ++c;
      continue;
    }
    std::size_t end = c;
    int own = 0;
    while (end < width && coloured[end] >= kInkContrast) own = std::max(own, grey[end++]);
    if (own < kOwnInkShare * ink.contrast && !solid(x0 + static_cast<int>(c), x0 + static_cast<int>(end))) std::fill(faint.begin() + static_cast<std::ptrdiff_t>(c),
                                                     faint.begin() + static_cast<std::ptrdiff_t>(end), true);
    c = end;
  }
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const int px = x - left;
      const int py = y - top;
      const int far = spread.at(x, y) - ground;
      if (!faint[static_cast<std::size_t>(x - x0)] || far <= 0 || px < 0 || py < 0 || px >= picture.width ||
          py >= picture.height)
        continue;
      std::uint8_t& level = picture.pixels[static_cast<std::size_t>(py) * picture.width + px];
      level = static_cast<std::uint8_t>(std::min<int>(level, 255 - far * 255 / reach));
    }
  }
}

}  // namespace kiv::text_recognition
