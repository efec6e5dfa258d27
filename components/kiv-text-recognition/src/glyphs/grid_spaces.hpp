#pragma once
// Spaces a terminal's grid disproves: its glyphs stand one a cell, so two
// words with no empty cell between them are one word the engine split
// where a glyph left a wide gap (the 8x13bold font's "t" in "dana@tide").

#include <vector>

namespace kiv::text_recognition {

// A symbol as the engine read it: its box across the line, and whether it
// starts a word.
struct SymbolSpan {
  int left = 0;
  int right = 0;
  bool starts_word = false;
};

// At least this many symbols show a grid.
inline constexpr int kGridSymbols = 8;

// For each of `symbols`, in reading order, whether it starts a word right
// after the cell of the symbol before it: no cell between them for a space.
// All false unless the symbols stand on a grid: the middle of every one
// within a quarter of a cell of its cell's middle, cells as wide as the
// commonest step between the middles of neighbours within words, in order
// (kGridSymbols of them or more; two read over one glyph share its cell);
// and false where the two symbols reach further than two cells.
std::vector<bool> spaces_without_cells(const std::vector<SymbolSpan>& symbols);

}  // namespace kiv::text_recognition
