// How many lines a layout picture likely holds, before its layout is found:
// its rows of ink over a line's, lines side by side counted once.

#include <gtest/gtest.h>

#include <vector>

#include "line_boxes.hpp"
#include "lines/likely_lines.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::fill;

TEST(LikelyLines, CountsRowsOfInkALineHigh) {
  struct Case {
    const char* name;
    int lines;
    int columns;
    std::size_t expected;
  } const cases[] = {
      {"a blank screen", 0, 1, 0},
      {"a dialog of three lines", 3, 1, 3},
      {"a page of 28 lines", 28, 1, 28},
      {"two columns of 10 lines side by side", 10, 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GreyImage layout{1280, 800, std::vector<std::uint8_t>(1280 * 800, 255)};
    for (int line = 0; line < c.lines; ++line)
      for (int column = 0; column < c.columns; ++column)
        for (int x = 40 + 600 * column; x < 500 + 600 * column; x += 9)
          fill(layout, {x, 20 + 26 * line, x + 3, 20 + 26 * line + kInkRowsPerLine}, 0);
    EXPECT_EQ(likely_lines(layout), c.expected);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
