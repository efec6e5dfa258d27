#pragma once
// A line's reading taken from its cells where a bitmap font of character
// cells tells every glyph of it (see font_cells): the glyphs the engine
// read as their look-alikes, left out or read twice are what the font
// draws there, and its spaces are the cells left empty.

#include <optional>
#include <vector>

#include "glyphs/font_cells.hpp"
#include "readings/line_reading.hpp"

namespace kiv::text_recognition {

// A symbol of the engine's reading: its character, its box across the
// picture read and its confidence.
struct ReadSymbol {
  std::string text;
  int left = 0;
  int right = 0;
  double confidence = 0;
};

// The line's cells: those of `row` from the first inked one (at the
// screen's column `left`) to the last, when every inked one is a glyph of
// the font; none otherwise.
struct ToldCells {
  int left = 0;
  int width = 0;
  std::vector<CellRow::Cell> cells;
};
std::optional<ToldCells> told_cells(const CellRow& row);

// `reading` made of `told` (see told_cells): a glyph a cell, a space where
// cells lie empty, a word a run of inked cells, its place across the
// picture read (whose origin lies at `origin` of the screen enlarged
// twice); each word as sure as the engine's symbols over its cells
// (`symbols`, boxes across the picture) together, or as the reading when
// none lies there; the line as its words together; words further apart
// than kPieceGapHeights heights of `line` (its box in the read image) its
// pieces. A cell the font draws as several characters is the one the
// engine read there, or one of the same kind (a digit, a letter) as that,
// else the first.
void read_from_cells(const ToldCells& told, int origin, const LineBox& line, const std::vector<ReadSymbol>& symbols,
                     LineReading& reading);

}  // namespace kiv::text_recognition
