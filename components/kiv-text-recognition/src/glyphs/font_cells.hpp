#pragma once
// A terminal's row told cell by cell: a bitmap font of character cells
// draws each glyph alone in its cell, in two levels (its ground and its
// ink), so where the row's pixels, cut into cells, are glyph for glyph
// those of a font installed here, the pixels themselves say what each glyph
// is and where the spaces are, whatever the colours of each cell.

#include <optional>
#include <string>
#include <vector>

#include "glyphs/cell_fonts.hpp"
#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// A row read cell by cell: the cells from the one holding the first ink to
// the one holding the last, `width` pixels wide from `left`, their rows
// from `top` (`height` of them), in the screen's pixels.
struct CellRow {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  struct Cell {
    bool inked = false;
    // the characters whose glyph the cell's ink is, pixel for pixel (more
    // than one where the font draws them alike); none where it is no glyph
    // of the font
    std::string characters;
    // the columns of the cell its glyph's ink spans, from `ink_left` to
    // before `ink_right`; both 0 where it is no glyph
    int ink_left = 0;
    int ink_right = 0;
  };
  std::vector<Cell> cells;
  int matched = 0;  // inked cells that are a glyph of the font
  int inked = 0;
  // The cell at column `x`, none outside the row.
  const Cell* at(int x) const;
};

// A cell's pixels in two levels at most: within kCellLevelSlack of its
// darkest or of its lightest, which lie at least kCellInkLevels apart where
// it holds a glyph. The commoner of the two is its ground, the other its
// ink.
inline constexpr int kCellLevelSlack = 8;
inline constexpr int kCellInkLevels = 12;
inline constexpr int kMaxCellLevels = 16;

// The row of `line` (a box of `screen`, the screen's own pixels) read cell
// by cell in the placing, rows and cell size of `fonts` that make the most
// of its inked cells glyphs of a font of that size (a cell may be in a
// font's bold face), the cells' rows and the line's sharing all but two of
// the lower's: none unless at least kLeastCellGlyphs of them are, and most
// (all but a kCellMissDivisor-th), and the cells' rows hold all but a
// kCellMissDivisor-th of the line's ink (not a rule under its text). A
// glyph narrower than a cell lies wholly in one. Where fonts or placings as
// good read a cell otherwise, its characters are all they read. The row
// goes on past the line's box over glyphs of the font with at most one
// empty cell between two: a row is cut only at a wider gap.
inline constexpr int kLeastCellGlyphs = 2;
inline constexpr int kCellMissDivisor = 4;
std::optional<CellRow> read_cells(const GreyImage& screen, const LineBox& line, const std::vector<CellFont>& fonts);

// The cells of the screen from column `left` up to `right` (exclusive),
// each `width` x `height` from row `top`, read in the fonts of `fonts` of
// that cell size, going on past either end as a row does (see read_cells);
// none when there are none.
std::optional<CellRow> cells_at(const GreyImage& screen, int left, int top, int right, int width, int height,
                                const std::vector<CellFont>& fonts);

// The rows of `line`, a box of `image`, read so in the fonts installed here
// (see cell_fonts), top to bottom: the image's screen where it enlarges one
// twice (see GreyImage::screen), or the image itself; none when its best
// row is none, or when its pixels take more than kMaxCellLevels levels (a
// smoothed font's edges: the fonts are then not even loaded). A box taking in rows above or below that row in cells alike
// (a terminal's tightly set rows, which the layout took together) has them
// too.
std::vector<CellRow> line_cells(const GreyImage& image, const LineBox& line);

}  // namespace kiv::text_recognition
