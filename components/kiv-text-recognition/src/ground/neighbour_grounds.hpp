#pragma once
// The rows at the top and bottom of a line's picture that lie on another
// ground than the line's: the page around a row in reverse video, the dark
// row under a row of text. Counted as ink they join the line's glyphs
// where a descender nearly touches them (an enlarged image's blur closes
// the gap), and the glyphs are lost with them.

#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// A row of a line's picture on another ground, and that ground's level.
struct GroundRow {
  int y = 0;
  int level = 0;
};
// The rows, and the columns wholly on another ground.
struct NeighbourGrounds {
  std::vector<GroundRow> above;  // from the top inwards
  std::vector<GroundRow> below;  // from the bottom inwards
  std::vector<int> columns;
  int ground = 0;  // the line's
};

// The rows from the top and from the bottom of `crop` (a box of `image`)
// inwards whose commonest level stands kInkContrast or more from the
// line's `ground` on the side of its ink (lighter with `light_ink`), with
// seven eighths of their pixels near that level where they lie within
// `line` (a row of a bold word's tops is no ground; the margin beyond it
// may hold the glyphs of the row beside). Rows of the line's ground
// alone are passed over, and with dark ink so are rows nearly all of one
// level kInkContrast or more on the paper's side of it (a window's light
// handle under a status bar); the search stops at the first row of glyphs, and
// at a third of the rows from either side. Then the columns from its left
// and right ends inwards each of whose pixels stands so over the rows of
// glyphs and the row beyond them on either side (the page beside a row in
// reverse video; a glyph's stem ends within them), likewise up to the
// first column of glyphs and at most half their height.
NeighbourGrounds neighbour_grounds(const GreyImage& image, const LineBox& line, const LineBox& crop, int ground,
                                   bool light_ink);

// Paints as paper, in a line's `picture` (dark ink on white, its origin
// at (`left`, `top`) of `image`), the rows of `grounds` above the line
// when their ink touches the ink below them (a descender's blur reaching
// the page around a row in reverse video), likewise those below it, and
// its columns when either did; their pixels that stand kInkContrast or
// more beyond the row's level towards the ink, the line's glyph parts,
// stay. Where the line's light ink lies on a box of its ground inside the
// other (rows of it above and below, columns on either side), the row and column just inside
// those painted, where the grounds blend, are paper too where they stand
// less than kInkContrast from the line's ground: left faint but darker
// than paper, they close a ring round the line that takes the glyphs
// touching it along as a frame (a selection's box exactly as high as its
// text). A
// neighbour ground that touches nothing is left to the frame painter and
// the engine, as a frame or a rule would be, except around dark ink on a
// bar with that ground above, below and beside it (a status bar on a dark
// terminal, whose page beside its first glyph read as "[" or "|").
void paint_neighbour_grounds(GreyImage& picture, int left, int top, const GreyImage& image,
                             const NeighbourGrounds& grounds, bool light_ink);

}  // namespace kiv::text_recognition
