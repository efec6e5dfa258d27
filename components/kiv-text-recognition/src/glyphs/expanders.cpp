#include "glyphs/expanders.hpp"

#include <algorithm>
#include <vector>

namespace kiv::text_recognition {

namespace {

// Whether the runs along `count` lines of the glyph (rows, or columns when
// `across` is false) make a triangle narrowing from the first line to the
// last.
bool narrowing(const Glyph& glyph, bool across) {
  const int lines = across ? glyph.height : glyph.width;
  const int span = across ? glyph.width : glyph.height;
  if (lines < kLeastExpander || span < kLeastExpander) return false;
  std::vector<int> widths;
  long inked = 0;
  for (int i = 0; i < lines; ++i) {
    int first_ink = -1;
    int end = -1;
    int runs = 0;
    bool inside = false;
    for (int j = 0; j < span; ++j) {
      const bool ink = across ? glyph.at(j, i) : glyph.at(i, j);
      if (ink && !inside) {
        ++runs;
        if (first_ink < 0) first_ink = j;
      }
      if (ink) end = j + 1;
      inside = ink;
    }
    if (runs != 1) return false;
    widths.push_back(end - first_ink);
    inked += end - first_ink;
  }
  // the base: the widest line, in the first third (a smoothed edge before it)
  const auto base = std::max_element(widths.begin(), widths.end());
  if (3 * (base - widths.begin()) > lines || *base < span - 2) return false;
  for (auto it = base; it + 1 != widths.end(); ++it)
    if (it[1] > it[0]) return false;
  // solid: a triangle fills half its box, a "7"'s bar and stroke less
  return 3 * widths.back() <= span && kSolidOf * inked >= kSolidShare * static_cast<long>(lines) * span;
}

}  // namespace

bool expander_triangle(const Glyph& glyph) { return narrowing(glyph, true) || narrowing(glyph, false); }

}  // namespace kiv::text_recognition
