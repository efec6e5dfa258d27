// A terminal's rows: its first column a pixel or two from the window's edge
// (the edge is no glyph of the line), rows set so tightly that the
// descenders of one touch the ascenders of the next, and a bitmap font's
// period (a small diamond hanging below the baseline) read as a comma, the
// last rows of the glyphs above taken into a line's box.
// Read whole on a terminal drawn in a bitmap font: TextOnAnyDesktop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphs/bitmap_periods.hpp"
#include "line_boxes.hpp"
#include "lines/line_top.hpp"
#include "ground/screen_grey.hpp"
#include "lines/tesseract_lines.hpp"
#include "lines/touching_rows.hpp"
#include "lines/window_edges.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::drawn;

std::string text(const LineBox& b) {
  return std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
         std::to_string(b.bottom);
}

bool same(const LineBox& a, const LineBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(WindowEdges, ALinesCropStopsAtAnEdgeBesideIt) {
  // The line is rows 4 to 7, columns 3 to 13; its crop two columns wider
  // on each side.
  const LineBox line{3, 4, 13, 8};
  const LineBox crop{1, 2, 15, 10};
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    LineBox expected;
  } const cases[] = {
      {"an edge beside the first glyph, the desktop beyond it",
       {"#+..............", "#+..............", "#+..............", "#+..............", "#+.#.#.##.#.....",
        "#+.###.#..#.....", "#+.#.#.##.#.....", "#+.#.#.#..##....", "#+..............", "#+..............",
        "#+..............", "#+..............", "#+.............."},
       {2, 2, 15, 10}},
      {"an edge blurred by enlarging",
       {"#+-.............", "#+-.............", "#+-.............", "#+-.............", "#+-#.#.##.#.....",
        "#+-###.#..#.....", "#+-#.#.##.#.....", "#+-#.#.#..##....", "#+-.............", "#+-.............",
        "#+-.............", "#+-.............", "#+-............."},
       {3, 2, 15, 10}},
      {"an edge just outside the crop, its fainter border inside",
       {"#-..............", "#-..............", "#-..............", "#-..............", "#-.#.#.##.#.....",
        "#-.###.#..#.....", "#-.#.#.##.#.....", "#-.#.#.#..##....", "#-..............", "#-..............",
        "#-..............", "#-..............", "#-.............."},
       {2, 2, 15, 10}},
      {"an edge after the last glyph",
       {"..............+#", "..............+#", "..............+#", "..............+#", "...#.#.##.#...+#",
        "...###.#..#...+#", "...#.#.##.#...+#", "...#.#.#..##..+#", "..............+#", "..............+#",
        "..............+#", "..............+#", "..............+#"},
       {1, 2, 14, 10}},
      {"a bar as high as the line is a glyph",
       {"................", "................", "................", "................", "..##.#.##.#.....",
        "..##.#.#..#.....", "..##.#.##.#.....", "..##.#.#..##....", "................", "................",
        "................", "................", "................"},
       crop},
      {"a frame's corner ending at the line",
       {"................", "................", "................", "................", ".++++++++++++++.",
        ".+.#.#.##.#.....", ".+.#.#.##.#.....", ".+.#.#.#..##....", ".+..............", ".+..............",
        ".+..............", ".+..............", ".+.............."},
       crop},
      {"a rule further in than a glyph",
       {"........+.......", "........+.......", "........+.......", "........+.......", "...#.#..+.#.....",
        "...###..+.#.....", "...#.#..+.#.....", "...#.#..+.##....", "........+.......", "........+.......",
        "........+.......", "........+.......", "........+......."},
       crop},
  };
  for (const Case& c : cases) {
    const LineBox got = without_window_edges(drawn(c.rows), line, crop, 255);
    EXPECT_TRUE(same(got, c.expected)) << c.name << ": " << text(got);
  }
}

TEST(TouchingRows, TwoRowsWhoseInkTouchesComeApartAtTheirWeakestRow) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int row_height;
    std::vector<LineBox> expected;
  } const cases[] = {
      {"a descender on an ascender",
       {"##.##.##..", "#.#.#.#.#.", "##.##.##..", "#.#.#.#.#.", "....#.....", "....#...#.", "##.##.###.",
        "#.#.#.#.#.", "##.##.###.", "#.#.#.#.#."},
       5,
       {{0, 0, 9, 4}, {0, 5, 9, 10}}},
      {"one line of large text", std::vector<std::string>(10, "#.#.#.#.#."), 5, {}},
      {"as high as the page's lines",
       {"##.##.##..", "#.#.#.#.#.", "##.##.##..", "#.#.#.#.#.", "....#.....", "....#...#.", "##.##.###.",
        "#.#.#.#.#.", "##.##.###.", "#.#.#.#.#."},
       10,
       {}},
      {"no height known",
       {"##.##.##..", "#.#.#.#.#.", "##.##.##..", "#.#.#.#.#.", "....#.....", "....#...#.", "##.##.###.",
        "#.#.#.#.#.", "##.##.###.", "#.#.#.#.#."},
       0,
       {}},
  };
  for (const Case& c : cases) {
    const GreyImage ink = drawn(c.rows);
    const std::vector<LineBox> got = touching_rows(ink, LineBox{0, 0, ink.width, ink.height}, c.row_height);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], c.expected[i])) << c.name << ": " << text(got[i]);
  }
  // The page's line height is its lines' median, once there are enough.
  EXPECT_EQ(common_line_height({{0, 0, 5, 10}, {0, 20, 5, 31}, {0, 40, 5, 62}}), 11);
  EXPECT_EQ(common_line_height({{0, 0, 5, 10}, {0, 20, 5, 31}}), 0);
}

TEST(DiamondPeriods, APeriodDrawnAsADiamondIsNoComma) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    bool period;
  } const cases[] = {
      {"a bitmap font's period enlarged twice",
       {"........", "...##...", "..####..", ".######.", ".######.", "..####..", "...##...", "........"},
       true},
      {"a square period", {"......", ".####.", ".####.", ".####.", ".####.", "......"}, true},
      {"a bitmap font's comma enlarged twice",
       {"........", "....###.", "....###.", "...###..", "..###...", ".###....", ".##.....", "........"},
       false},
      {"an outline font's comma, higher than wide",
       {"......", "..###.", "..###.", "..###.", "...##.", "...#..", "..#...", ".#....", "......"},
       false},
      {"a dot too small to tell", {"....", ".##.", ".##.", "...."}, false},
      {"paper", {"....", "....", "....", "...."}, false},
  };
  for (const Case& c : cases) {
    const GreyImage picture = drawn(c.rows);
    EXPECT_EQ(diamond_period(picture, LineBox{0, 0, picture.width, picture.height}), c.period) << c.name;
  }
  // Only the ink within the glyph's box counts: the stem of a glyph beside
  // it is none of it.
  const GreyImage beside = drawn({"#.........", "#.........", "#....##...", "#...####..", "#..######.", "#..######.",
                                  "#...####..", "#....##...", "#.........", "#.........", "#.........", "#........."});
  EXPECT_TRUE(diamond_period(beside, LineBox{2, 0, 10, 12}));
  EXPECT_FALSE(diamond_period(beside, LineBox{0, 0, 10, 12}));
}

// A line's box that the layout let up into the last rows of the glyphs of
// the row above (a selected cell's ground beneath them) starts below them;
// an accent whole inside the box, or ink that reaches the line's glyphs,
// keeps its top.
TEST(TerminalRows, ALineBoxStartsBelowTheGlyphsOfTheRowAbove) {
  // The box runs from row 2 to the picture's end; `top` rows, then the
  // line's glyphs in rows 5 to 11 (`glyphs`, or `cell` over rows 4-11).
  const std::string glyphs = ".##..#..##..";
  const std::string cell = "##..##..####";
  const std::string feet = "..#..#..#...";
  const std::string paper = "............";
  struct Case {
    const char* name;
    std::vector<std::string> top;
    std::string body;
    int expected_top;
  } const cases[] = {
      {"the row above's glyphs cut by the box's top", {feet, feet, feet, paper, paper}, glyphs, 5},
      {"the row above's glyphs over a selected cell", {feet, feet, feet, paper, "############"}, cell, 4},
      {"an accent whole inside the box", {paper, paper, "...#........", paper, paper}, glyphs, 2},
      {"an accent the box cuts through", {paper, "...#........", "...#........", paper, paper}, glyphs, 2},
      {"ink from above down to the line's glyphs",
       {"#...........", "#...........", "#...........", "#...........", "#..........."}, "#.#..#..##..", 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows = c.top;
    rows.insert(rows.end(), 7, c.body);
    const GreyImage picture = drawn(rows);
    const LineBox line{0, 2, picture.width, picture.height};
    EXPECT_EQ(below_row_above(picture, line, 255).top, c.expected_top) << c.name;
  }
}

}  // namespace
}  // namespace kiv::text_recognition
