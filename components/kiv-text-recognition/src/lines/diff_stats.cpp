#include "lines/diff_stats.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "lines/row_signs.hpp"

namespace kiv::text_recognition {

namespace {

// The run of "+" and "-" ending `text` after a number and a space (after
// the bar before them too, "| 8 ++--"); empty when `text` is no such counts.
std::string counted_signs(const std::string& text) {
  std::size_t i = text.rfind("| ", 0) == 0 ? 2 : 0;
  const std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == start || i + 1 >= text.size() || text[i] != ' ') return {};
  const std::string signs = text.substr(i + 1);
  if (signs.find_first_not_of("+-") != std::string::npos) return {};
  return signs;
}

bool inked(const GreyImage& ink, int x, int y) {
  return ink.pixels[static_cast<std::size_t>(y) * ink.width + x] < kMidLevel;
}

// How many "+" the ink from `left` to `right` and `top` to `bottom` (its
// bounds) draws where their bars across run together ("++" in a font whose
// "+" fills its cell): a row of ink across the middle, and as many uprights
// standing apart above and below it, each about the sum's height apart;
// 0 when it draws no such signs.
int joined_pluses(const GreyImage& ink, int left, int top, int right, int bottom) {
  const int height = bottom - top + 1;
  if (height < 5) return 0;
  const auto groups = [&](int y) {
    int count = 0;
    bool in_group = false;
    for (int x = left; x <= right; ++x) {
      const bool dark = inked(ink, x, y);
      count += dark && !in_group;
      in_group = dark;
    }
    return count;
  };
  const int middle = (top + bottom) / 2;
  bool across = false;
  for (int y = middle - 1; y <= middle + 1 && !across; ++y) across = groups(y) == 1 && [&] {
    for (int x = left; x <= right; ++x)
      if (!inked(ink, x, y)) return false;
    return true;
  }();
  const int uprights = groups(top);
  if (!across || uprights < 2 || groups(bottom) != uprights) return 0;
  const int width = right - left + 1;
  // each sign about as wide as high, the bars between them no wider
  return 2 * width >= uprights * height && width <= 2 * uprights * height ? uprights : 0;
}

}  // namespace

bool change_counts(const std::string& text, double confidence, const GreyImage& ink, const LineBox& box) {
  const std::string signs = counted_signs(text);
  if (confidence < kSureCounts || signs.empty()) return false;
  const int top = std::clamp(box.top, 0, ink.height);
  const int bottom = std::clamp(box.bottom, top, ink.height);
  const int left = std::clamp(box.left, 0, ink.width);
  const int right = std::clamp(box.right, left, ink.width);
  // the runs of inked columns from the right, as many as signs read, and
  // the one before them no sign (a sign the reading left out)
  std::size_t matched = 0;
  int x = right - 1;
  const auto column_inked = [&](int c) {
    for (int y = top; y < bottom; ++y)
      if (inked(ink, c, y)) return true;
    return false;
  };
  while (true) {
    while (x >= left && !column_inked(x)) --x;
    if (x < left) return false;
    const int run_right = x;
    while (x >= left && column_inked(x)) --x;
    const int run_left = x + 1;
    int ink_top = bottom, ink_bottom = top - 1;
    for (int c = run_left; c <= run_right; ++c)
      for (int y = top; y < bottom; ++y)
        if (inked(ink, c, y)) {
          ink_top = std::min(ink_top, y);
          ink_bottom = std::max(ink_bottom, y);
        }
    const int pluses = joined_pluses(ink, run_left, ink_top, run_right, ink_bottom);
    const char sign = drawn_sign(ink, run_left, ink_top, run_right, ink_bottom);
    if (matched == signs.size()) return pluses == 0 && sign == 0;
    if (pluses > 0 && matched + static_cast<std::size_t>(pluses) <= signs.size() &&
        signs.find_first_not_of('+', signs.size() - matched - static_cast<std::size_t>(pluses)) >=
            signs.size() - matched) {
      matched += static_cast<std::size_t>(pluses);
      continue;
    }
    if (sign != signs[signs.size() - 1 - matched]) return false;
    ++matched;
  }
}

}  // namespace kiv::text_recognition
