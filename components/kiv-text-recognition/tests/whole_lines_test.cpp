// A line read whole whatever lies beside it: a line reaches over the glyphs
// the page layout left beside its ends, rows held together by a bar beside
// them come apart, a cell on a ground of its own (a selected cell) is read
// against that ground, and a window's buttons and icon are told from text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ground/cell_grounds.hpp"
#include "line_boxes.hpp"
#include "lines/line_ends.hpp"
#include "lines/line_reach.hpp"
#include "lines/shared_rows.hpp"
#include "lines/touching_rows.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::drawn;
using test_boxes::fill;
using test_boxes::text;

TEST(LineReach, ALineReachesOverTheGlyphsBesideItsEnds) {
  // The line's rows are 2 to 6 (5 high): gaps of paper up to 5 columns
  // are a glyph's or a word's.
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    LineBox line;
    LineBox expected;
  } const cases[] = {
      {"a first glyph the layout left out",
       {"....................", "....................", "...##.##.###........", "...#..#.#.#.........",
        "...##.##.###........", "...#..#...#.........", "...##.##.###........", "....................",
        "...................."},
       {6, 2, 12, 7},
       {3, 2, 12, 7}},
      {"the end of the line past a gap of two columns",
       {"....................", "....................", "...##.##..###.......", "...#..#...#.#.......",
        "...##.##..###.......", "...#..#...#.........", "...##.##..###.......", "....................",
        "...................."},
       {3, 2, 8, 7},
       {3, 2, 13, 7}},
      {"a word six columns away stays out",
       {"....................", "....................", "...##......##.##....", "...#.......#..#.....",
        "...##......##.##....", "...#.......#..#.....", "...##......##.##....", "....................",
        "...................."},
       {11, 2, 16, 7},
       {11, 2, 16, 7}},
      {"a bar running on above and below the line stops it",
       {"..#.................", "..#.................", "..###.##.###........", "..##..#..#.#........",
        "..###.##.###........", "..##..#....#........", "..###.##.###........", "..#.................",
        "..#................."},
       {6, 2, 12, 7},
       {3, 2, 12, 7}},
      {"a descender below the line and the glyphs after it",
       {"....................", "....................", "...##.##..#..##.....", "...#..#...#..#.#....",
        "...##.##..#..##.....", "...#..#...#..#......", "...##.##..#..##.....", ".........##.........",
        "...................."},
       {3, 2, 8, 7},
       {3, 2, 16, 7}},
      {"a glyph touching ink above the line is taken whole, short of an edge",
       {"#..##...............", "#..##...............", "#..###..##.##.......", "#..#....#..#........",
        "#..###..##.##.......", "#....#..#..#........", "#..###..##.##.......", "#...................",
        "#..................."},
       {8, 2, 13, 7},
       {3, 2, 13, 7}},
  };
  for (const auto& c : cases) {
    const LineBox got = reach_of(drawn(c.rows), c.line);
    EXPECT_EQ(text(got), text(c.expected)) << c.name;
  }
}

TEST(LineReach, TheLongestRunOfPaperBetweenWordsCountsOnlyTheLinesRows) {
  const GreyImage ink = drawn({"........#.....", "##..#.....#..#", "##..#.....#..#", "..............", "......#......."});
  EXPECT_EQ(longest_paper_run(ink, LineBox{0, 1, 14, 3}, 0, 14), 5);
  // ink above or below the line's rows is no word of it
  EXPECT_EQ(longest_paper_run(ink, LineBox{0, 1, 14, 3}, 5, 10), 5);
  EXPECT_EQ(longest_paper_run(ink, LineBox{0, 0, 14, 5}, 0, 14), 2);
}

TEST(SharedRows, ALineReachingIntoTheRowsOfALineAboveStartsBelowIt) {
  // a prompt's two rows 20 pixels high from 0 and 20, the second's box
  // reaching up to 9 by a box drawing's stroke
  struct Case {
    const char* name;
    std::vector<LineBox> lines;
    std::vector<LineBox> expected;
  } const cases[] = {
      {"a box drawing's stroke joining two rows", {{10, 0, 300, 20}, {10, 9, 200, 38}},
       {{10, 0, 300, 20}, {10, 20, 200, 38}}},
      {"lines side by side on one row stay", {{10, 0, 100, 20}, {150, 4, 300, 24}},
       {{10, 0, 100, 20}, {150, 4, 300, 24}}},
      // mostly on the other's rows: the layout's own doing, not a stroke
      {"a line half in the other's rows stays", {{10, 0, 300, 20}, {10, 8, 300, 30}},
       {{10, 0, 300, 20}, {10, 8, 300, 30}}},
      {"what would be left is too low", {{10, 0, 300, 20}, {10, 18, 300, 24}}, {{10, 0, 300, 20}, {10, 18, 300, 24}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(without_rows_of_lines_above(c.lines, 5)), text(c.expected)) << c.name;
}

TEST(RowsBesideABar, RowsHeldTogetherByABarComeApart) {
  // Three rows of glyphs five rows high, a row of paper between them, and a
  // window's edge down their left side touching the first glyphs of two.
  const std::vector<std::string> rows{
      "##.##.###.##....", "####..#.#.#.....", "##.##.###.##....", "####..#...#.....", "##.##.#...##....",
      "#...............", "#####.#..#......", "##....##.#......", "##....#.##......", "##....#..#......",
      "#####.#..#......", "#...............", "#.##.##.###.....", "#.#.#..#.#.#....", "#.##.##.###.....",
      "#.#.#..#...#....", "#.##.##.###....."};
  const GreyImage ink = drawn(rows);
  EXPECT_EQ(text(rows_beside_a_bar(ink, LineBox{0, 0, 16, 17})), text({{1, 0, 12, 5}, {1, 6, 10, 11}, {2, 12, 12, 17}}));
  // The rows find their own paper between them once the bar is gone; ink_rows
  // alone sees one row.
  EXPECT_EQ(ink_rows(ink, LineBox{0, 0, 16, 17}).size(), 1u);
  // A line whose glyphs' stems span it is one row, bar or not.
  const GreyImage stems = drawn({"#.#...#.....", "#.#...#.....", "#.#.###.##..", "#.#.#.#.#.#.", "#.#.#.#.#.#.",
                                 "#.#.#.#.#.#.", "#.#.###.##..", "#.#...#.....", "#.#...#.....", "#.#...#....."});
  EXPECT_EQ(text(rows_beside_a_bar(stems, LineBox{0, 0, 12, 10})), "");
  // Without a bar through all of them, nothing to do.
  std::vector<std::string> apart = rows;
  for (std::string& row : apart) row[0] = '.';
  EXPECT_EQ(text(rows_beside_a_bar(drawn(apart), LineBox{0, 0, 16, 17})), "");
}

TEST(CellGrounds, ACellOnAGroundOfItsOwnIsReadAgainstIt) {
  // A line's picture 40 x 14 on white, the line's glyphs in rows 3 to 10,
  // dark stems, and a blue cell (30) with light digits (230) from column 20
  // to 31 and row 1 to 12, its edges blended with the paper (140) in
  // columns 19 and 32.
  GreyImage line{40, 14, std::vector<std::uint8_t>(40 * 14, 255)};
  for (int x : {2, 5, 9, 13}) fill(line, {x, 3, x + 1, 11}, 0);
  fill(line, {19, 1, 33, 13}, 140);
  fill(line, {20, 1, 32, 13}, 30);
  for (int x : {22, 25, 29}) fill(line, {x, 4, x + 1, 10}, 230);
  const std::vector<CellGround> cells = cell_grounds(line, LineBox{0, 3, 40, 11}, LineBox{0, 0, 40, 14}, 255);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(text(cells[0].box), text(LineBox{19, 1, 33, 13}));
  EXPECT_EQ(text(cells[0].inner), text(LineBox{20, 1, 32, 13}));
  EXPECT_EQ(cells[0].level, 30);
  EXPECT_TRUE(cells[0].light_ink);
  EXPECT_EQ(cells[0].contrast, 200);
  // A bold stem, mostly ink, is narrower than a line is high: no cell.
  GreyImage bold{40, 12, std::vector<std::uint8_t>(40 * 12, 255)};
  fill(bold, {10, 1, 14, 11}, 0);
  EXPECT_TRUE(cell_grounds(bold, LineBox{0, 1, 40, 11}, LineBox{0, 0, 40, 12}, 255).empty());
  // Nor is a bold word whose columns are mostly ink, even capitals whose
  // top and bottom rows are bars: paper lies above and below them.
  GreyImage word{40, 14, std::vector<std::uint8_t>(40 * 14, 255)};
  for (int x = 4; x < 34; x += 5) fill(word, {x, 3, x + 4, 11}, 120);
  fill(word, {4, 2, 34, 3}, 200);  // their edges' blur
  fill(word, {4, 11, 34, 12}, 200);
  EXPECT_TRUE(cell_grounds(word, LineBox{0, 3, 40, 11}, LineBox{0, 0, 40, 14}, 255).empty());
}

// A square frame `side` pixels across at (left, top), one pixel thick.
void frame(GreyImage& layout, int left, int top, int side) {
  fill(layout, {left, top, left + side, top + 1}, 0);
  fill(layout, {left, top + side - 1, left + side, top + side}, 0);
  fill(layout, {left, top, left + 1, top + side}, 0);
  fill(layout, {left + side - 1, top, left + side, top + side}, 0);
}

TEST(BoxesOnly, AWindowsButtonsAndIconAreNoText) {
  struct Case {
    const char* name;
    void (*draw)(GreyImage&);
    bool expected;
  } const cases[] = {
      {"three buttons, each an icon in a frame, under the bar's edge",
       [](GreyImage& l) {
         fill(l, {0, 0, 60, 1}, 0);
         for (int i = 0; i < 3; ++i) frame(l, 4 + 16 * i, 3, 12);
         fill(l, {7, 10, 13, 12}, 0);   // minimise
         frame(l, 23, 6, 6);            // maximise
         fill(l, {40, 6, 42, 8}, 0);    // close, its corners
         fill(l, {44, 10, 46, 12}, 0);
       },
       true},
      {"a window's icon", [](GreyImage& l) { frame(l, 4, 2, 14); fill(l, {7, 5, 15, 7}, 0); }, true},
      {"a filled square", [](GreyImage& l) { fill(l, {4, 2, 16, 14}, 0); }, true},
      {"the letters O and K",
       [](GreyImage& l) {
         frame(l, 4, 2, 12);
         for (const LineBox& corner : {LineBox{4, 2, 6, 4}, LineBox{14, 2, 16, 4}, LineBox{4, 12, 6, 14},
                                       LineBox{14, 12, 16, 14}}) {
           fill(l, corner, 255);
         }
         fill(l, {20, 2, 22, 14}, 0);
         for (int i = 0; i < 6; ++i) fill(l, {22 + i, 7 - i, 24 + i, 8 - i}, 0);
         for (int i = 0; i < 6; ++i) fill(l, {22 + i, 8 + i, 24 + i, 9 + i}, 0);
       },
       false},
      {"a box and a glyph beside it", [](GreyImage& l) { frame(l, 4, 2, 12); fill(l, {24, 4, 26, 14}, 0); }, false},
      {"an E, open on its right",
       [](GreyImage& l) {
         fill(l, {4, 2, 6, 14}, 0);
         for (int y : {2, 7, 12}) fill(l, {4, y, 14, y + 2}, 0);
       },
       false},
      {"paper", [](GreyImage&) {}, false},
  };
  for (const auto& c : cases) {
    GreyImage layout{60, 16, std::vector<std::uint8_t>(60 * 16, 255)};
    c.draw(layout);
    EXPECT_EQ(boxes_only(layout, LineBox{0, 0, 60, 16}), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kiv::text_recognition
