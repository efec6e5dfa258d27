#include "ground/cell_grounds.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kiv::text_recognition {

namespace {

using Counts = std::array<int, 256>;

int commonest(const Counts& counts) {
  return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

bool away(int level, int ground) { return std::abs(level - ground) >= kInkContrast; }

Counts counts_in(const GreyImage& image, const LineBox& box) {
  Counts counts{};
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) ++counts[image.pixels[static_cast<std::size_t>(y) * image.width + x]];
  return counts;
}

// The commonest level of the pixels of `box`.
int commonest_in(const GreyImage& image, const LineBox& box) { return commonest(counts_in(image, box)); }

// The cell at `box`: its inner part without the rows and columns at its
// edges whose commonest level stands away from the cell's, its ink side
// and contrast.
CellGround cell_of(const GreyImage& image, const LineBox& box) {
  CellGround cell{box, box, commonest_in(image, box)};
  LineBox& in = cell.inner;
  const auto row_away = [&](int y) { return away(commonest_in(image, {in.left, y, in.right, y + 1}), cell.level); };
  const auto column_away = [&](int x) { return away(commonest_in(image, {x, in.top, x + 1, in.bottom}), cell.level); };
  while (in.top < in.bottom && row_away(in.top)) ++in.top;
  while (in.bottom > in.top && row_away(in.bottom - 1)) --in.bottom;
  while (in.left < in.right && column_away(in.left)) ++in.left;
  while (in.right > in.left && column_away(in.right - 1)) --in.right;
  const Counts counts = counts_in(image, in);
  long long darker = 0, lighter = 0;
  int darkest = cell.level, lightest = cell.level;
  for (int level = 0; level < 256; ++level) {
    if (!counts[level]) continue;
    if (level < cell.level) darker += static_cast<long long>(counts[level]) * (cell.level - level);
    if (level > cell.level) lighter += static_cast<long long>(counts[level]) * (level - cell.level);
    darkest = std::min(darkest, level);
    lightest = std::max(lightest, level);
  }
  cell.light_ink = lighter > darker;
  cell.contrast = cell.light_ink ? lightest - cell.level : cell.level - darkest;
  return cell;
}

// True when the glyphs on the ground of `cell` (pixels of its inner part
// kInkContrast or more away from its level) leave rows of that ground
// above and below them, 2 * kCellMargin together (digits set high in a
// selected cell leave one above); a bold word, taken for a ground, leaves
// none.
constexpr int kCellMargin = 2;
constexpr int kEdgeBlend = 3;
bool margin_past_glyphs(const GreyImage& image, const CellGround& cell) {
  const LineBox& box = cell.inner;
  const int level = cell.level;
  int first = -1;
  int end = -1;
  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    // ink running in from the cell's side (its corner blurred into the
    // ground beside it) is no glyph's
    const auto is_away = [&](std::uint8_t v) { return away(v, level); };
    const std::uint8_t* from = std::find_if_not(row + box.left, row + box.right, is_away);
    const std::uint8_t* to = row + box.right;
    while (to > from && is_away(*(to - 1))) --to;
    if (!std::any_of(from, to, is_away)) continue;
    if (first < 0) first = y;
    end = y + 1;
  }
  if (first < 0) return false;
  const int above = first - box.top;
  const int below = box.bottom - end;
  return above >= 1 && below >= 1 && above + below >= 2 * kCellMargin;
}

}  // namespace

std::vector<CellGround> cell_grounds(const GreyImage& image, const LineBox& line, const LineBox& crop, int ground) {
  const int least = line.bottom - line.top;
  const LineBox c{std::clamp(crop.left, 0, image.width), std::clamp(crop.top, 0, image.height),
                  std::clamp(crop.right, 0, image.width), std::clamp(crop.bottom, 0, image.height)};
  std::vector<CellGround> cells;
  if (c.right <= c.left || c.bottom <= c.top) return cells;
  const auto row_away = [&](int y, int left, int right) {
    return away(commonest_in(image, LineBox{left, y, right, y + 1}), ground);
  };
  // A run goes on over a few columns near the line's ground (a glyph's
  // stem inside the cell), fewer than it has run already: a line's own
  // stems, a column or two each, start no run.
  const int bridge = std::max(1, least / 2);
  int start = -1;
  int last = -1;  // the run's last column away from the ground
  const auto close = [&]() {
    const int end = last + 1;
    if (start < 0 || end - start < std::max(1, least)) {
      start = -1;
      return;
    }
    int top = c.top;
    while (top < c.bottom && !row_away(top, start, end)) ++top;
    int bottom = c.bottom;
    while (bottom > top && !row_away(bottom - 1, start, end)) --bottom;
    // a ground reaches past the line's glyphs and their blurred edges,
    // above and below them: past the line's box, or, on a side where the
    // line's box ends with the cell's (the layout took the cell in), past
    // the glyphs on it; a cell on a row in reverse video below it runs on
    // into that row, its ground as dark as the row's
    const auto past = [&](int first, int second) {
      return row_away(std::clamp(first, c.top, c.bottom - 1), start, end) &&
             row_away(std::clamp(second, c.top, c.bottom - 1), start, end);
    };
    const bool past_above = past(line.top - 2, line.top - 1);
    const bool past_below = past(line.bottom, line.bottom + 1);
    const bool above_is_cell = std::abs(top - line.top) <= kCellMargin;
    const bool below_is_cell = std::abs(bottom - line.bottom) <= kCellMargin;
    if (bottom > top && (past_above || above_is_cell) && (past_below || below_is_cell)) {
      const CellGround cell = cell_of(image, LineBox{start, top, end, bottom});
      // the commonest level of the columns of a line's words on a tinted
      // bar may stand away from its ground while the bar's own does not
      const bool own_ground = away(cell.level, ground);
      if (own_ground && ((past_above && past_below) || margin_past_glyphs(image, cell))) cells.push_back(cell);
    }
    start = -1;
  };
  // A run ends too where columns of another level than its own go on past
  // the bridge (two segments of a prompt side by side): they start a run of
  // their own, or give theirs to a run of no more than kEdgeBlend columns
  // (the blend of a cell's edge with the ground beside it).
  int level = 0;
  int other = -1;  // where columns of another level began, side by side since
  int other_level = 0;
  int previous = -1;  // the last column away from the line's ground
  for (int x = c.left; x < c.right; ++x) {
    const int v = commonest_in(image, LineBox{x, c.top, x + 1, c.bottom});
    if (!away(v, ground)) continue;
    if (x != previous + 1) other = -1;
    previous = x;
    if (start >= 0 && x - last - 1 > std::min(bridge, last - start + 1)) close();
    if (start < 0) {
      start = x;
      level = v;
      last = x;
      other = -1;
      continue;
    }
    last = x;
    if (!away(v, level)) {
      other = -1;
      continue;
    }
    if (other < 0 || away(v, other_level)) {
      other = x;
      other_level = v;
    }
    if (x - other + 1 <= std::min(bridge, other - start)) continue;
    if (other - start <= kEdgeBlend) {
      level = other_level;
    } else {
      const int next = other;
      last = next - 1;
      close();
      start = next;
      level = other_level;
      last = x;
    }
    other = -1;
  }
  close();
  return cells;
}

}  // namespace kiv::text_recognition
