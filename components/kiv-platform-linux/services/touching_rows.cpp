#include "touching_rows.hpp"

#include <algorithm>

#include "title_bars.hpp"

namespace kiv::platform::linux_x11 {

namespace {

bool inked(const GreyImage& ink, int x, int y) { return ink.pixels[static_cast<std::size_t>(y) * ink.width + x] < 128; }

}  // namespace

std::vector<LineBox> touching_rows(const GreyImage& ink, const LineBox& box, int row_height) {
  const LineBox b{std::clamp(box.left, 0, ink.width), std::clamp(box.top, 0, ink.height),
                  std::clamp(box.right, 0, ink.width), std::clamp(box.bottom, 0, ink.height)};
  const int height = b.bottom - b.top;
  if (row_height <= 0 || b.right <= b.left || height < kTwoRowsLeast * row_height ||
      height > kTwoRowsMost * row_height) {
    return {};
  }
  std::vector<int> counts;
  long long total = 0;
  for (int y = b.top; y < b.bottom; ++y) {
    int n = 0;
    for (int x = b.left; x < b.right; ++x) n += inked(ink, x, y);
    counts.push_back(n);
    total += n;
  }
  int weakest = -1;
  for (int y = height / 3; y < height - height / 3; ++y) {
    if (weakest < 0 || counts[y] < counts[weakest]) weakest = y;
  }
  if (weakest < 0 || static_cast<long long>(kWeakRowDivisor) * counts[weakest] * height > total) return {};
  // The weakest row's few pixels (a descender's foot, an ascender's tip)
  // stay with neither row: each is read without the other's.
  const auto upper = ink_box(ink, LineBox{b.left, b.top, b.right, b.top + weakest});
  const auto lower = ink_box(ink, LineBox{b.left, b.top + weakest + 1, b.right, b.bottom});
  if (!upper || !lower) return {};
  return {*upper, *lower};
}

int common_line_height(std::vector<LineBox> lines) {
  if (lines.size() < kRowsForHeight) return 0;
  const auto middle = lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2);
  std::nth_element(lines.begin(), middle, lines.end(), [](const LineBox& a, const LineBox& b) {
    return a.bottom - a.top < b.bottom - b.top;
  });
  return middle->bottom - middle->top;
}

}  // namespace kiv::platform::linux_x11
