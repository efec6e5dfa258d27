#pragma once
// Parts of a text line's picture set on a ground of their own: a selected
// cell of a terminal's grid (white on blue in a row of black on white), a
// highlighted word. Read against the line's ground, such a cell is a block
// of ink with its glyphs as holes in it; against its own ground, its glyphs
// are ink like the rest of the line's.

#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// A box of a line's picture on a ground of its own. Within `inner` that
// ground is `level`, its ink on the side of it that holds more of its
// contrast (`light_ink`), up to `contrast` levels away; the rest of `box`,
// the blend of the two grounds along the cell's edges, is paper.
struct CellGround {
  LineBox box;
  LineBox inner;
  int level = 0;
  bool light_ink = false;
  int contrast = 0;
};

// The cells of `crop` (the picture's box of `image`) on a ground other
// than the line's `ground`: runs of columns at least as wide as `line` is
// high whose commonest level stands kInkContrast or more away from
// `ground` (a glyph's stem, mostly ink, is far narrower), across gaps of
// columns that do not (a glyph's stem inside the cell) up to half that
// width and narrower than the run so far, whose own commonest level stands
// that far away too, over the rows where it does. On each side, above and
// below, its level stands as far away in the two rows past `line` (a
// ground reaches past the line's glyphs and their blurred edges; a word's
// glyphs, however bold, do not), or the cell ends within two pixels of
// `line` there (the layout took the cell in) and its ground leaves rows of
// itself above and below its glyphs.
std::vector<CellGround> cell_grounds(const GreyImage& image, const LineBox& line, const LineBox& crop, int ground);

}  // namespace kiv::text_recognition
