#include "glyphs/glyph_ink.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kiv::text_recognition {

std::vector<LineBox> ink_pieces(const Glyph& glyph) {
  std::vector<int> seen(glyph.ink.size(), 0);
  std::vector<LineBox> pieces;
  for (int y0 = 0; y0 < glyph.height; ++y0) {
    for (int x0 = 0; x0 < glyph.width; ++x0) {
      const std::size_t start = static_cast<std::size_t>(y0) * glyph.width + x0;
      if (!glyph.ink[start] || seen[start]) continue;
      LineBox box{x0, y0, x0 + 1, y0 + 1};
      std::vector<std::pair<int, int>> open{{x0, y0}};
      seen[start] = 1;
      while (!open.empty()) {
        const auto [x, y] = open.back();
        open.pop_back();
        box = LineBox{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                      std::max(box.bottom, y + 1)};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= glyph.width || ny >= glyph.height) continue;
            const std::size_t at = static_cast<std::size_t>(ny) * glyph.width + nx;
            if (!glyph.ink[at] || seen[at]) continue;
            seen[at] = 1;
            open.emplace_back(nx, ny);
          }
        }
      }
      pieces.push_back(LineBox{box.left + glyph.left, box.top + glyph.top, box.right + glyph.left,
                               box.bottom + glyph.top});
    }
  }
  return pieces;
}

int row_ink(const Glyph& glyph, int y, int left, int right) {
  int count = 0;
  for (int x = left; x < right; ++x) count += glyph.at(x, y);
  return count;
}

int runs_in_row(const Glyph& glyph, int y) {
  int runs = 0;
  for (int x = 0; x < glyph.width; ++x) runs += glyph.at(x, y) && (x == 0 || !glyph.at(x - 1, y));
  return runs;
}

std::pair<int, int> row_run(const Glyph& glyph, int y) {
  if (runs_in_row(glyph, y) != 1) return {0, 0};
  int left = 0;
  while (!glyph.at(left, y)) ++left;
  int right = left;
  while (right < glyph.width && glyph.at(right, y)) ++right;
  return {left, right};
}

bool about_as_large(int a, int b) { return 3 * std::abs(a - b) <= std::max(a, b); }

}  // namespace kiv::text_recognition
