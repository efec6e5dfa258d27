#pragma once
// A glyph's ink as the glyph stage looks at it: cut tight out of a line's
// picture, with the pieces and runs it is told by.

#include <cstddef>
#include <utility>
#include <vector>

#include "line_box.hpp"

namespace kiv::text_recognition {

// A glyph's ink, cut tight.
struct Glyph {
  int left = 0;  // in the picture
  int top = 0;
  int width = 0;
  int height = 0;
  bool crisp = false;  // its ink in blocks of two by two: a bitmap font's, enlarged twice
  std::vector<bool> ink;
  bool at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
  // Ink wider than half again its height is glyphs that touch, or an
  // equals sign or a dash.
  bool wide() const { return 2 * width > 3 * height; }
};

// The boxes of the glyph's pieces of ink (touching at edges or corners), in
// the picture.
std::vector<LineBox> ink_pieces(const Glyph& glyph);

// How many pixels of the row `y` of the glyph between columns `left` and
// `right` are ink.
int row_ink(const Glyph& glyph, int y, int left, int right);

// The runs of ink across a row of the glyph.
int runs_in_row(const Glyph& glyph, int y);

// The columns [left, right) of a row's one run of ink; {0, 0} when the row
// has no ink or more than one run.
std::pair<int, int> row_run(const Glyph& glyph, int y);

// Whether two sizes differ by at most a third of the larger.
bool about_as_large(int a, int b);

}  // namespace kiv::text_recognition
