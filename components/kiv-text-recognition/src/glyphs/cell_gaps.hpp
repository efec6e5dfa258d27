#pragma once
// A terminal's rows the layout found no line on: a short row of small
// glyphs ("x j y", a lone "}") between rows a bitmap font told cell by cell
// (see font_cells) lies on their grid, and is told so too.

#include <string>
#include <vector>

#include "glyphs/cell_fonts.hpp"
#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// A line told cell by cell: its cells' box and their size, in the screen's
// pixels, and how sure its reading is.
struct ToldLine {
  LineBox box;
  int cell_width = 0;
  int cell_height = 0;
  double confidence = 0;
};

// A row read from its cells alone: its text (a glyph a cell, a space for
// empty cells between glyphs), its box in the screen's pixels, as sure as
// the least sure told line of its grid.
struct CellGapRow {
  std::string text;
  LineBox box;
  double confidence = 0;
};

// The rows of the grids `told` lines lie on (those of one cell size whose
// cells stand on one grid), between the first and the last of them and
// above and below while rows hold glyphs of the fonts or nothing
// (kMaxEmptyRows of them together at most), that no box of `read` (the
// lines read, in the screen's pixels) covers half of, over the columns of
// their lines and the glyphs going on from them (see cells_at): those
// holding ink whose every inked cell is a glyph of `fonts` of that size.
inline constexpr int kMaxEmptyRows = 3;
std::vector<CellGapRow> rows_between_told_lines(const GreyImage& screen, const std::vector<ToldLine>& told,
                                                const std::vector<LineBox>& read, const std::vector<CellFont>& fonts);

}  // namespace kiv::text_recognition
