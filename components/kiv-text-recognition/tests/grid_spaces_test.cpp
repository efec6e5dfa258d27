// A terminal's glyphs stand one a cell: a space the engine reads where no
// cell is empty between two words is none, unless the two glyphs reach
// further than two cells.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphs/grid_spaces.hpp"

namespace kiv::text_recognition {
namespace {

// The symbols of `text` as the engine boxes them: each glyph `width`
// pixels wide, drawn in cells `cell` pixels wide (`offsets` moving single
// glyphs, keyed by their place in the text), a word starting after each
// space the engine read ('_' a space it read within a cell-less gap).
std::vector<SymbolSpan> spans(const std::string& text, int cell, int width, const std::vector<int>& offsets = {}) {
  std::vector<SymbolSpan> out;
  int column = 0;
  bool starts = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      ++column;
      starts = true;
      continue;
    }
    if (text[i] == '_') {
      starts = true;
      continue;
    }
    const int shift = i < offsets.size() ? offsets[i] : 0;
    const int left = cell * column + (cell - width) / 2 + shift;
    out.push_back(SymbolSpan{left, left + width, starts});
    starts = false;
    ++column;
  }
  return out;
}

std::string joined(const std::vector<bool>& flags) {
  std::string out;
  for (const bool f : flags) out += f ? 'j' : '.';
  return out;
}

TEST(GridSpaces, ASpaceWithNoEmptyCellIsNone) {
  struct Case {
    const char* name;
    std::vector<SymbolSpan> symbols;
    const char* expected;
  } const cases[] = {
      {"a word split where a glyph left a gap", spans("dana@t_ide:~/project$ echo", 16, 14),
       "......j................."},
      {"real spaces stay", spans("ls -l --color", 16, 12), "..........."},
      {"a narrow glyph off its cell's middle by less than a quarter", spans("gw1_:/etc", 20, 14, {0, 0, 4, 0, -4}),
       "...j...."},
      {"glyphs off a grid (a proportional font)",
       {{0, 14, true}, {16, 20, false}, {22, 36, false}, {38, 42, false}, {60, 70, true}, {72, 76, false},
        {80, 96, false}, {98, 102, false}, {104, 112, false}},
       "........."},
      {"too few symbols to show a grid", spans("ab_cd", 16, 12), "...."},
      // a title's proportional font whose glyphs happen to stand evenly:
      // "d" and "c" reach further than two cells
      {"a proportional title's real space",
       {{10, 23, true}, {26, 39, false}, {42, 53, false}, {56, 68, false}, {71, 85, false}, {86, 99, false},
        {102, 115, false}, {125, 137, true}, {140, 153, false}, {156, 168, false}, {172, 185, false},
        {188, 201, false}, {204, 217, false}, {220, 231, false}},
       ".............."},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(spaces_without_cells(c.symbols)), c.expected) << c.name;
}

}  // namespace
}  // namespace kiv::text_recognition
