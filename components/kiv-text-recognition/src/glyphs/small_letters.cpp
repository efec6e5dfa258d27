#include "glyphs/small_letters.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kiv::text_recognition {

namespace {

// Whether some row from `from` to `to` has three runs of ink or more: the
// three legs of an "m", the three arms of a "w".
bool three_stems(const Glyph& glyph, int from, int to) {
  for (int y = from; y < to; ++y)
    if (runs_in_row(glyph, y) >= 3) return true;
  return false;
}

// Whether each row from `from` to `to` has two runs of ink or more: legs
// or arms apart.
bool stems_apart(const Glyph& glyph, int from, int to) {
  for (int y = from; y < to; ++y)
    if (runs_in_row(glyph, y) < 2) return false;
  return true;
}

// Whether the ink of the rows from `from` to `to` joins the glyph's left
// third to its right third: an arch over legs, a bowl under arms.
bool joins_sides(const Glyph& glyph, int from, int to) {
  const int left_end = std::max(1, glyph.width / 3);
  const int right_start = glyph.width - left_end;
  std::vector<int> seen(glyph.ink.size(), 0);
  std::vector<std::pair<int, int>> open;
  for (int y = from; y < to; ++y) {
    for (int x = 0; x < left_end; ++x) {
      if (!glyph.at(x, y)) continue;
      seen[static_cast<std::size_t>(y) * glyph.width + x] = 1;
      open.emplace_back(x, y);
    }
  }
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    if (x >= right_start) return true;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx < 0 || nx >= glyph.width || ny < from || ny >= to) continue;
        const std::size_t at = static_cast<std::size_t>(ny) * glyph.width + nx;
        if (!glyph.ink[at] || seen[at]) continue;
        seen[at] = 1;
        open.emplace_back(nx, ny);
      }
    }
  }
  return false;
}

// The longest stem down the middle fifth of the glyph from its top third
// (`from_top`) or up from its bottom third: an "m" whose arches join it in
// a small font, a "w" whose middle meets its sides above its feet. An "n"
// has only its arch there, a "u" its bowl.
int middle_stem(const Glyph& glyph, bool from_top) {
  const int from = 2 * glyph.width / 5;
  const int to = std::max(from + 1, (3 * glyph.width + 4) / 5);
  const auto at = [&](int x, int y) { return glyph.at(x, from_top ? y : glyph.height - 1 - y); };
  int longest = 0;
  for (int x = from; x < to; ++x) {
    int y = 0;
    while (y <= glyph.height / 3 && !at(x, y)) ++y;
    if (y > glyph.height / 3) continue;
    int end = y;
    while (end < glyph.height && at(x, end)) ++end;
    longest = std::max(longest, end - y);
  }
  return longest;
}

// Whether the leftmost ink and the rightmost ink of the rows from `from`
// to `to` each stay in a column band a sixth of the glyph wide (or a pixel
// of the font): upright legs or arms; a bowl's sides curve.
bool upright_sides(const Glyph& glyph, int from, int to) {
  const int slack = std::max(2, glyph.width / 6);
  int left_min = glyph.width, left_max = 0, right_min = glyph.width, right_max = 0;
  for (int y = from; y < to; ++y) {
    int left = 0;
    while (left < glyph.width && !glyph.at(left, y)) ++left;
    int right = glyph.width;
    while (right > left && !glyph.at(right - 1, y)) --right;
    if (right <= left) return false;
    left_min = std::min(left_min, left);
    left_max = std::max(left_max, left);
    right_min = std::min(right_min, right);
    right_max = std::max(right_max, right);
  }
  return left_max - left_min <= slack && right_max - right_min <= slack;
}

}  // namespace

bool em(const Glyph& glyph) {
  const int half = glyph.height / 2;
  return stems_apart(glyph, half, glyph.height) && upright_sides(glyph, half, glyph.height) &&
         joins_sides(glyph, 0, half) &&
         (three_stems(glyph, half, glyph.height) || 5 * middle_stem(glyph, true) >= 2 * glyph.height);
}

bool double_u(const Glyph& glyph) {
  const int half = (glyph.height + 1) / 2;
  return stems_apart(glyph, 0, half) && upright_sides(glyph, 0, half) &&
         joins_sides(glyph, glyph.height - half, glyph.height) &&
         (three_stems(glyph, 0, half) ||
          (3 * middle_stem(glyph, false) >= glyph.height && runs_in_row(glyph, glyph.height - 1) >= 2));
}

bool open_on_the_right(const Glyph& glyph) {
  if (glyph.height < 3 || glyph.width < 3 || 2 * glyph.height > 3 * glyph.width) return false;
  const int from = glyph.height / 3;
  const int to = std::max(from + 1, 2 * glyph.height / 3);
  const int right_half = (glyph.width + 1) / 2;
  const auto ink_between = [&](int y, int left, int right) {
    for (int x = left; x < right; ++x)
      if (glyph.at(x, y)) return true;
    return false;
  };
  for (int y = from; y < to; ++y)
    if (ink_between(y, right_half, glyph.width) || !ink_between(y, 0, glyph.width / 2)) return false;
  const int middle = glyph.width / 2;
  return glyph.at(middle, 0) && glyph.at(middle, glyph.height - 1) && ink_between(0, right_half, glyph.width) &&
         ink_between(glyph.height - 1, right_half, glyph.width);
}

}  // namespace kiv::text_recognition
