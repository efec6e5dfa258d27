#include "bitmap_periods.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv::platform::linux_x11 {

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
  if (width < kMinPeriodSide || height < kMinPeriodSide || height > width) return false;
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

bool footed_one(const GreyImage& picture, const LineBox& box) {
  const int left = std::clamp(box.left, 0, picture.width);
  const int right = std::clamp(box.right, left, picture.width);
  const int top = std::clamp(box.top, 0, picture.height);
  const int bottom = std::clamp(box.bottom, top, picture.height);
  // each row's leftmost and rightmost ink, rows with ink only
  struct Row {
    int left, right;
  };
  std::vector<Row> rows;
  for (int y = top; y < bottom; ++y) {
    Row row{right, left};
    for (int x = left; x < right; ++x) {
      if (picture.pixels[static_cast<std::size_t>(y) * picture.width + x] >= 128) continue;
      row.left = std::min(row.left, x);
      row.right = std::max(row.right, x + 1);
    }
    if (row.right > row.left) rows.push_back(row);
  }
  const int height = static_cast<int>(rows.size());
  if (height < kMinOneHeight) return false;
  // the stem: the narrowest of the middle third's rows
  Row stem{left, right};
  for (int i = height / 3; i < 2 * height / 3; ++i)
    if (rows[i].right - rows[i].left < stem.right - stem.left) stem = rows[i];
  const int width = stem.right - stem.left;
  const Row& foot = rows.back();
  int flag = stem.left;
  for (int i = 0; i < height / 4; ++i) flag = std::min(flag, rows[i].left);
  return foot.right - foot.left >= 2 * width + 1 && foot.left < stem.left && foot.right > stem.right &&
         flag <= stem.left - std::max(1, width / 2);
}

}  // namespace kiv::platform::linux_x11
