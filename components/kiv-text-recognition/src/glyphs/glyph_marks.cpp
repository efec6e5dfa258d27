#include "glyphs/glyph_marks.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "glyphs/bitmap_periods.hpp"

namespace kiv::text_recognition {

namespace {

// A dot: about as high as wide, round or square (its top and bottom rows no
// wider than its middle one) and drawn evenly (see diamond_period). The bar
// of an equals sign two pixels thick is as flat as it is long.
bool dot(const GreyImage& picture, const Glyph& glyph, const LineBox& piece) {
  const int width = piece.right - piece.left;
  const int height = piece.bottom - piece.top;
  if (!about_as_large(width, height)) return false;
  const int left = piece.left - glyph.left;
  const int right = piece.right - glyph.left;
  const int top = piece.top - glyph.top;
  const int bottom = piece.bottom - glyph.top;
  const int middle = row_ink(glyph, (top + bottom) / 2, left, right);
  return row_ink(glyph, top, left, right) <= middle && row_ink(glyph, bottom - 1, left, right) <= middle &&
         diamond_period(picture, piece);
}

// A comma: a piece whose lowest row reaches less far right than its top
// row, and as far left or further (a tail down to the left).
bool comma(const Glyph& glyph, const LineBox& piece) {
  const auto ends = [&](int y) {
    int left = piece.right;
    int right = piece.left;
    for (int x = piece.left; x < piece.right; ++x) {
      if (!glyph.at(x - glyph.left, y - glyph.top)) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
    }
    return std::make_pair(left, right);
  };
  const auto [top_left, top_right] = ends(piece.top);
  const auto [bottom_left, bottom_right] = ends(piece.bottom - 1);
  return bottom_left <= top_left && bottom_right < top_right;
}

}  // namespace

bool stacked_dots(const GreyImage& picture, const Glyph& glyph) {
  std::vector<LineBox> dots = ink_pieces(glyph);
  if (dots.size() != 2) return false;
  std::sort(dots.begin(), dots.end(), [](const LineBox& a, const LineBox& b) { return a.top < b.top; });
  const LineBox& upper = dots[0];
  const LineBox& lower = dots[1];
  const int upper_width = upper.right - upper.left;
  const int lower_width = lower.right - lower.left;
  const int shared = std::min(upper.right, lower.right) - std::max(upper.left, lower.left);
  return lower.top > upper.bottom && 2 * shared >= std::min(upper_width, lower_width) &&
         about_as_large(upper_width, lower_width) &&
         about_as_large(upper.bottom - upper.top, lower.bottom - lower.top) && dot(picture, glyph, upper) &&
         dot(picture, glyph, lower);
}

bool dot_over_comma(const GreyImage& picture, const Glyph& glyph) {
  std::vector<LineBox> pieces = ink_pieces(glyph);
  if (pieces.size() != 2) return false;
  std::sort(pieces.begin(), pieces.end(), [](const LineBox& a, const LineBox& b) { return a.top < b.top; });
  const LineBox& upper = pieces[0];
  const LineBox& lower = pieces[1];
  const int shared = std::min(upper.right, lower.right) - std::max(upper.left, lower.left);
  const int dot_height = upper.bottom - upper.top;
  const int comma_height = lower.bottom - lower.top;
  return lower.top > upper.bottom && 2 * shared >= upper.right - upper.left && comma_height >= dot_height &&
         comma_height <= 3 * dot_height && dot(picture, glyph, upper) && !dot(picture, glyph, lower) &&
         comma(glyph, lower);
}

bool stacked_bars(const Glyph& glyph) {
  std::vector<LineBox> bars = ink_pieces(glyph);
  if (bars.size() != 2) return false;
  std::sort(bars.begin(), bars.end(), [](const LineBox& a, const LineBox& b) { return a.top < b.top; });
  const auto solid_bar = [&](const LineBox& bar) {
    const int width = bar.right - bar.left;
    const int height = bar.bottom - bar.top;
    if (width < 2 * height) return false;
    for (int y = bar.top; y < bar.bottom; ++y)
      if (row_ink(glyph, y - glyph.top, bar.left - glyph.left, bar.right - glyph.left) != width) return false;
    return true;
  };
  const LineBox& upper = bars[0];
  const LineBox& lower = bars[1];
  return lower.top > upper.bottom && upper.left == lower.left && upper.right == lower.right &&
         upper.bottom - upper.top == lower.bottom - lower.top && solid_bar(upper) && solid_bar(lower);
}

bool dollar(const Glyph& glyph) {
  if (glyph.height < 3 || glyph.width < 3) return false;
  const auto [left, right] = row_run(glyph, 0);
  const auto stem_alone = [&](std::pair<int, int> r) {
    return r.second > r.first && 3 * (r.second - r.first) <= glyph.width && 3 * r.first >= glyph.width &&
           3 * r.second <= 2 * glyph.width;
  };
  const std::pair<int, int> top{left, right};
  if (!stem_alone(top) || !stem_alone(row_run(glyph, glyph.height - 1))) return false;
  // the S: its back on the left above its middle, on the right below
  bool back_left = false;
  bool back_right = false;
  for (int y = 0; y < glyph.height; ++y) {
    if (row_ink(glyph, y, left, right) == 0) return false;
    const bool left_side = row_ink(glyph, y, 0, left) > 0;
    const bool right_side = row_ink(glyph, y, right, glyph.width) > 0;
    back_left = back_left || (2 * y < glyph.height && left_side && !right_side);
    back_right = back_right || (2 * y > glyph.height && right_side && !left_side);
  }
  return back_left && back_right;
}

bool smoothed_dollar(const Glyph& glyph) {
  if (glyph.height < 6 || glyph.width < 5) return false;
  const auto tip = [&](int y) {
    const auto [left, right] = row_run(glyph, y);
    return right > left && right - left <= std::max(2, glyph.width / 5) && 3 * left >= glyph.width &&
           3 * right <= 2 * glyph.width;
  };
  const auto arc = [&](int y) { return 2 * row_ink(glyph, y, 0, glyph.width) >= glyph.width; };
  if (!tip(0) || !tip(glyph.height - 1) || !arc(1) || !arc(glyph.height - 2)) return false;
  const int middle = glyph.width / 2;
  bool back_left = false;
  bool back_right = false;
  for (int y = 1; y + 1 < glyph.height; ++y) {
    const bool left_side = row_ink(glyph, y, 0, middle / 2) > 0;
    const bool right_side = row_ink(glyph, y, glyph.width - middle / 2, glyph.width) > 0;
    back_left = back_left || (2 * y < glyph.height && left_side && !right_side);
    back_right = back_right || (2 * y > glyph.height && right_side && !left_side);
  }
  return back_left && back_right;
}

bool asterisk(const Glyph& glyph) {
  if (glyph.height < 3 || glyph.width < 3 || ink_pieces(glyph).size() != 1) return false;
  bool upside_down = true;  // the same mirrored top to bottom
  for (int y = 0; y < glyph.height; ++y) {
    for (int x = 0; x < glyph.width; ++x) {
      if (glyph.at(x, y) != glyph.at(glyph.width - 1 - x, y)) return false;
      upside_down = upside_down && glyph.at(x, y) == glyph.at(x, glyph.height - 1 - y);
    }
  }
  // one bar across its whole width, with ink above and below it
  int bar_top = -1;
  int bar_bottom = -1;
  for (int y = 0; y < glyph.height; ++y) {
    if (row_ink(glyph, y, 0, glyph.width) != glyph.width) continue;
    if (bar_top >= 0 && y != bar_bottom) return false;
    if (bar_top < 0) bar_top = y;
    bar_bottom = y + 1;
  }
  if (bar_top <= 0 || bar_bottom >= glyph.height) return false;
  if (!upside_down) {
    // a stem above the bar: its top row one run within its middle third
    const auto [left, right] = row_run(glyph, 0);
    if (right == 0 || 3 * left < glyph.width || 3 * right > 2 * glyph.width) return false;
  }
  for (int y = 0; y < glyph.height; ++y)
    if (runs_in_row(glyph, y) >= 2) return true;
  return false;
}

bool opening_parenthesis(const Glyph& glyph) {
  if (glyph.height < 2 * glyph.width || glyph.height < 6) return false;
  std::vector<int> lefts;
  int thinnest = glyph.width;
  int thickest = 0;
  for (int y = 0; y < glyph.height; ++y) {
    const auto [left, right] = row_run(glyph, y);
    if (right == 0) return false;
    lefts.push_back(left);
    thinnest = std::min(thinnest, right - left);
    thickest = std::max(thickest, right - left);
  }
  if (thickest != thinnest) return false;
  const int leftmost = *std::min_element(lefts.begin(), lefts.end());
  if (lefts.front() < leftmost + thinnest || lefts.back() < leftmost + thinnest) return false;
  if (4 * std::count(lefts.begin(), lefts.end(), leftmost) < glyph.height) return false;
  bool rising = false;  // past the leftmost, stepping back right
  for (std::size_t y = 1; y < lefts.size(); ++y) {
    if (lefts[y] > lefts[y - 1]) rising = true;
    if (rising && lefts[y] < lefts[y - 1]) return false;
  }
  return true;
}

bool closing_parenthesis(const Glyph& glyph) {
  Glyph mirrored = glyph;
  for (int y = 0; y < glyph.height; ++y)
    for (int x = 0; x < glyph.width; ++x)
      mirrored.ink[static_cast<std::size_t>(y) * glyph.width + x] = glyph.at(glyph.width - 1 - x, y);
  return opening_parenthesis(mirrored);
}

bool dotted_zero(const Glyph& glyph) {
  const int w = glyph.width;
  const int h = glyph.height;
  if (w < 5 || 5 * h < 6 * w) return false;
  const int middle = w / 2;
  if (!glyph.at(middle, 0) || !glyph.at(middle, h - 1)) return false;
  for (int y = h / 4; y < 3 * h / 4; ++y) {
    int left = w, right = -1;
    for (int x = 0; x < w; ++x) {
      if (!glyph.at(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (4 * left >= w || 4 * (right + 1) <= 3 * w) return false;
  }
  // the dot: ink between the outer runs of the middle third's rows
  int dot_rows = 0, dot_left = w, dot_right = -1;
  for (int y = 0; y < h; ++y) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < w; ++x) {
      if (!glyph.at(x, y)) continue;
      if (runs.empty() || runs.back().second != x) runs.emplace_back(x, x + 1);
      else runs.back().second = x + 1;
    }
    if (runs.size() < 3) continue;
    if (3 * y < h || 3 * y >= 2 * h) return false;  // a dot in the middle third only
    ++dot_rows;
    for (std::size_t r = 1; r + 1 < runs.size(); ++r) {
      dot_left = std::min(dot_left, runs[r].first);
      dot_right = std::max(dot_right, runs[r].second);
    }
  }
  return dot_rows > 0 && 3 * dot_rows <= h && 3 * dot_left >= w && 3 * dot_right <= 2 * w;
}

}  // namespace kiv::text_recognition
