#include "glyphs/bitmap_periods.hpp"

#include <algorithm>
#include <cmath>

namespace kiv::text_recognition {

bool diamond_period(const GreyImage& picture, const LineBox& box) {
  const int left = std::clamp(box.left, 0, picture.width);
  const int right = std::clamp(box.right, left, picture.width);
  const int top = std::clamp(box.top, 0, picture.height);
  const int bottom = std::clamp(box.bottom, top, picture.height);
  const auto inked = [&](int x, int y) { return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < 128; };
  LineBox ink{right, bottom, left, top};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!inked(x, y)) continue;
      ink = LineBox{std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
    }
  }
  const int width = ink.right - ink.left;
  const int height = ink.bottom - ink.top;
  if (width < kMinPeriodSide || height < kMinPeriodSide || height > width || 3 * (width - height) > width)
    return false;
  // one dot: no row of paper across it (an equals sign's bars)
  for (int y = ink.top; y < ink.bottom; ++y) {
    bool row_inked = false;
    for (int x = ink.left; x < ink.right && !row_inked; ++x) row_inked = inked(x, y);
    if (!row_inked) return false;
  }
  // Twice the mean column of the ink of the rows from `from` to `to`.
  const auto middle = [&](int from, int to) {
    long long sum = 0;
    long long count = 0;
    for (int y = from; y < to; ++y) {
      for (int x = ink.left; x < ink.right; ++x) {
        if (!inked(x, y)) continue;
        sum += 2 * x;
        ++count;
      }
    }
    return count ? sum / static_cast<double>(count) : -1.0;
  };
  const int third = std::max(1, height / 3);
  const double upper = middle(ink.top, ink.top + third);
  const double lower = middle(ink.bottom - third, ink.bottom);
  return upper >= 0 && lower >= 0 &&
         std::abs(upper - lower) * kPeriodEvenDivisor <= 2.0 * width;
}

}  // namespace kiv::text_recognition
