#include "lines/diff_stats.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lines/row_signs.hpp"
#include "readings/tesseract_noise.hpp"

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

// Whether the runs of inked columns of `ink` in `box`, from the right, draw
// `signs` one by one (see drawn_sign), or "+" signs run together by their
// bars; then, where `alone`, nothing more, else ink that is no sign (a
// sign the reading left out).
bool signs_drawn(const std::string& signs, const GreyImage& ink, const LineBox& box, bool alone) {
  const int top = std::clamp(box.top, 0, ink.height);
  const int bottom = std::clamp(box.bottom, top, ink.height);
  const int left = std::clamp(box.left, 0, ink.width);
  const int right = std::clamp(box.right, left, ink.width);
  std::size_t matched = 0;
  int x = right - 1;
  const auto column_inked = [&](int c) {
    for (int y = top; y < bottom; ++y)
      if (inked(ink, c, y)) return true;
    return false;
  };
  while (true) {
    while (x >= left && !column_inked(x)) --x;
    if (x < left) return alone && matched == signs.size();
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
    if (matched == signs.size()) return !alone && pluses == 0 && sign == 0;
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

// True when `text` ends with a number after a space or a bar, or is one.
bool ends_with_number(const std::string& text) {
  std::size_t i = text.size();
  while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') --i;
  return i < text.size() && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '|');
}

bool signs_only(const std::string& text) { return !text.empty() && text.find_first_not_of("+-") == std::string::npos; }

}  // namespace

bool change_counts(const std::string& text, double confidence, const GreyImage& ink, const LineBox& box) {
  const std::string signs = counted_signs(text);
  if (confidence < kSureCounts || signs.empty()) return false;
  return signs_drawn(signs, ink, box, false);
}

void join_count_signs(std::vector<LineBatch::Read>& reads, const std::vector<bool>& dropped, const GreyImage& layout,
                      LayoutScale scale) {
  const std::size_t count = std::min(reads.size(), dropped.size());
  const auto kept = [&](std::size_t i) { return !dropped[i] && !reads[i].reading.text.empty(); };
  for (std::size_t s = 0; s < count; ++s) {
    const LineReading& signs = reads[s].reading;
    if (!dropped[s] || signs.confidence < kDoubtfulConfidence || !signs_only(signs.text)) continue;
    const LineBox& sign = reads[s].box;
    const int middle = (sign.top + sign.bottom) / 2;
    // the nearest kept reading ending before the signs on their row
    std::optional<std::size_t> line;
    for (std::size_t i = 0; i < count; ++i) {
      const LineBox& b = reads[i].box;
      if (kept(i) && middle > b.top && middle < b.bottom && sign.bottom - sign.top <= b.bottom - b.top &&
          b.right <= sign.left && (!line || b.right > reads[*line].box.right))
        line = i;
    }
    if (!line) continue;
    LineBatch::Read& read = reads[*line];
    const int height = read.box.bottom - read.box.top;
    if (sign.left - read.box.right > kPieceGapHeights * height || !ends_with_number(read.reading.text) ||
        !signs_drawn(signs.text, layout, layout_box(sign, scale), true))
      continue;
    read.reading.text += " " + signs.text;
    read.box.right = sign.right;
  }
}

}  // namespace kiv::text_recognition
