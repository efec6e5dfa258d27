#include "lines/touching_rows.hpp"

#include <algorithm>

#include "lines/ink_rows.hpp"
#include "lines/title_bars.hpp"

namespace kiv::text_recognition {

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

std::vector<LineBox> rows_beside_a_bar(const GreyImage& ink, const LineBox& box) {
  const LineBox b{std::clamp(box.left, 0, ink.width), std::clamp(box.top, 0, ink.height),
                  std::clamp(box.right, 0, ink.width), std::clamp(box.bottom, 0, ink.height)};
  const int width = b.right - b.left;
  const int height = b.bottom - b.top;
  if (width <= 0 || height < 2 * kMinLineHeight) return {};
  GreyImage part{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      part.pixels[static_cast<std::size_t>(y) * width + x] = inked(ink, b.left + x, b.top + y) ? 0 : 255;
  // the columns near either end that are mostly ink
  const int zone = std::min(width, height / kBarZoneDivisor);
  bool through = false;
  for (int x = 0; x < width; ++x) {
    if (x >= zone && x < width - zone) continue;
    int inked_rows = 0;
    for (int y = 0; y < height; ++y) inked_rows += part.pixels[static_cast<std::size_t>(y) * width + x] == 0;
    if (kBarShareDivisor * inked_rows < (kBarShareDivisor - 1) * height) continue;
    through = true;
    for (int y = 0; y < height; ++y) part.pixels[static_cast<std::size_t>(y) * width + x] = 255;
  }
  if (!through) return {};
  std::vector<LineBox> rows = ink_rows(part, LineBox{0, 0, width, height});
  if (rows.size() < 2) return {};
  for (LineBox& row : rows) row = LineBox{row.left + b.left, row.top + b.top, row.right + b.left, row.bottom + b.top};
  return rows;
}

int common_line_height(std::vector<LineBox> lines) {
  if (lines.size() < kRowsForHeight) return 0;
  const auto middle = lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2);
  std::nth_element(lines.begin(), middle, lines.end(), [](const LineBox& a, const LineBox& b) {
    return a.bottom - a.top < b.bottom - b.top;
  });
  return middle->bottom - middle->top;
}

}  // namespace kiv::text_recognition
