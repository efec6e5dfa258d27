#include "lines/line_reach.hpp"

#include <algorithm>

namespace kiv::text_recognition {

namespace {

// Ink below the line's box for at most this share of its height is a
// descender's.
constexpr int kShortReachDivisor = 2;

bool inked(const GreyImage& ink, int x, int y) {
  return x >= 0 && y >= 0 && x < ink.width && y < ink.height &&
         ink.pixels[static_cast<std::size_t>(y) * ink.width + x] < 128;
}

bool column_inked(const GreyImage& ink, int x, int top, int bottom) {
  for (int y = top; y < bottom; ++y)
    if (inked(ink, x, y)) return true;
  return false;
}

// Whether column `x` is ink in every row of `line`: an upright edge, where
// a glyph has paper in some rows.
bool crosses(const GreyImage& ink, int x, const LineBox& line) {
  for (int y = line.top; y < line.bottom; ++y)
    if (!inked(ink, x, y)) return false;
  return true;
}

// How many rows of column `x` from row `y` on, one by one towards `step`,
// are ink.
int ink_run(const GreyImage& ink, int x, int y, int step) {
  int rows = 0;
  for (; inked(ink, x, y); y += step) ++rows;
  return rows;
}

// How far the line reaches from its end column `end` (exclusive) towards
// `step`: the column after its last glyph.
int reach_towards(const GreyImage& ink, const LineBox& line, int end, int step) {
  const int gap_limit = std::max(1, line.bottom - line.top);
  int last = end;  // the outermost column of the line's ink so far
  for (int x = end + step, gap = 0; x >= 0 && x < ink.width && gap <= gap_limit; x += step) {
    if (!column_inked(ink, x, line.top, line.bottom)) {
      ++gap;
      continue;
    }
    // a descender below the line's box is the line's glyph's; ink above it,
    // or running on further below, is something else's
    const int below = ink_run(ink, x, line.bottom, 1);
    if (inked(ink, x, line.top - 1) || kShortReachDivisor * below > line.bottom - line.top) {
      // A glyph beside the end whose ink touches ink over or under the
      // line ("$" by the corner of a terminal's window) is taken whole,
      // short of an upright edge.
      if (last != end && last == x - step)
        while (x >= 0 && x < ink.width && column_inked(ink, x, line.top, line.bottom) && !crosses(ink, x, line)) {
          last = x;
          x += step;
        }
      break;
    }
    gap = 0;
    last = x;
  }
  return last;
}

}  // namespace

int longest_paper_run(const GreyImage& ink, const LineBox& line, int from, int to) {
  const int top = std::clamp(line.top, 0, ink.height);
  const int bottom = std::clamp(line.bottom, top, ink.height);
  int longest = 0;
  int run = 0;
  for (int x = std::max(0, from); x < std::min(to, ink.width); ++x) {
    run = column_inked(ink, x, top, bottom) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

LineBox reach_of(const GreyImage& ink, const LineBox& line) {
  if (line.right <= line.left || line.bottom <= line.top) return line;
  LineBox out = line;
  out.left = reach_towards(ink, line, line.left, -1);
  out.right = reach_towards(ink, line, line.right - 1, 1) + 1;
  return out;
}

}  // namespace kiv::text_recognition
