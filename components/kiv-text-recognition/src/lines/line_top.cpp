#include "lines/line_top.hpp"

#include <algorithm>
#include <cstdlib>

namespace kiv::text_recognition {

namespace {

bool ink_at(const GreyImage& image, int x, int y, int ground) {
  return std::abs(image.pixels[static_cast<std::size_t>(y) * image.width + x] - ground) >= kInkContrast;
}

bool paper_row(const GreyImage& image, int y, int left, int right, int ground) {
  for (int x = left; x < right; ++x)
    if (ink_at(image, x, y, ground)) return false;
  return true;
}

}  // namespace

LineBox below_row_above(const GreyImage& image, const LineBox& line, int ground) {
  const int left = std::max(0, line.left);
  const int right = std::min(image.width, line.right);
  if (line.top < 1 || line.bottom > image.height || right <= left) return line;
  // the box's top row holds ink that goes on over a quarter of the line's
  // height above it: a glyph's stem, not an accent or an "i"'s dot the box
  // cut through
  const int height = line.bottom - line.top;
  const int above = std::min(line.top, std::max(2, height / 4));
  bool runs_on = false;
  for (int x = left; x < right && !runs_on; ++x) {
    runs_on = true;
    for (int y = line.top - above; y <= line.top && runs_on; ++y) runs_on = ink_at(image, x, y, ground);
  }
  if (!runs_on) return line;
  const int limit = line.top + (line.bottom - line.top) / 3;
  int y = line.top;
  while (y < limit && !paper_row(image, y, left, right, ground)) ++y;
  if (y >= limit) return line;
  while (y < line.bottom && paper_row(image, y, left, right, ground)) ++y;
  if (y >= line.bottom) return line;
  LineBox below = line;
  below.top = y;
  return below;
}

}  // namespace kiv::text_recognition
