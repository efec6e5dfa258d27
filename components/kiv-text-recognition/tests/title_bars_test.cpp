// Title bars and what the page layout leaves out: the parts of a line a
// title lies between (its window's icon and buttons), the solid strips
// shadowed light text turns into in the layout picture, and rows of glyphs
// on no line.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "line_boxes.hpp"
#include "lines/title_bars.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::fill;
using test_boxes::text;

// A bar 200 x 20 shaded from 200 at its top to 162 at its bottom.
GreyImage shaded_bar() {
  GreyImage bar{200, 20, std::vector<std::uint8_t>(200 * 20)};
  for (int y = 0; y < 20; ++y) fill(bar, {0, y, 200, y + 1}, static_cast<std::uint8_t>(200 - 2 * y));
  return bar;
}

TEST(InkGroups, SplitsALineWhereItsInkLiesALineHeightApart) {
  struct Mark {
    LineBox box;
    std::uint8_t level;
  };
  struct Case {
    const char* name;
    std::vector<Mark> marks;
    std::vector<LineBox> expected;
  } const cases[] = {
      {"icon, title and buttons on a shaded bar",
       {{{2, 4, 14, 16}, 40},
        {{80, 5, 84, 15}, 255},
        {{86, 5, 90, 15}, 90},
        {{93, 5, 110, 15}, 255},
        {{160, 4, 172, 16}, 60},
        {{176, 4, 188, 16}, 60}},
       {{2, 0, 14, 20}, {80, 0, 110, 20}, {160, 0, 188, 20}}},
      {"words a space apart stay one part", {{{20, 5, 50, 15}, 30}, {{58, 5, 90, 15}, 30}}, {{20, 0, 90, 20}}},
      {"a gap of just under a line height joins", {{{20, 5, 30, 15}, 30}, {{49, 5, 60, 15}, 30}}, {{20, 0, 60, 20}}},
      {"a gap of a line height parts", {{{20, 5, 30, 15}, 30}, {{51, 5, 60, 15}, 30}}, {{20, 0, 30, 20}, {51, 0, 60, 20}}},
      {"marks too faint to be ink", {{{20, 5, 30, 15}, 185}}, {}},
  };
  for (const auto& c : cases) {
    GreyImage bar = shaded_bar();
    for (const Mark& m : c.marks) fill(bar, m.box, m.level);
    const auto got = ink_groups(bar, LineBox{0, 0, 200, 20});
    EXPECT_EQ(text(got), text(c.expected)) << c.name;
  }
  // A box reaching past the image is read within it.
  GreyImage bar = shaded_bar();
  fill(bar, {190, 5, 200, 15}, 255);
  EXPECT_EQ(text(ink_groups(bar, LineBox{150, 0, 260, 20})), text({{190, 0, 200, 20}}));
}

TEST(SolidStrips, FindsBlocksOfInkOneLineHighWithLettersAsHoles) {
  struct Case {
    const char* name;
    LineBox block;
    bool holes;       // letters left as paper inside it
    bool sparse;      // only every other column ink (dark text's touching glyphs)
    bool expected;
  } const cases[] = {
      {"a title's strip", {40, 20, 100, 37}, true, false, true},
      {"a strip as high as the largest title", {40, 20, 140, 20 + kMaxStripHeight}, true, false, true},
      {"too high: a picture", {40, 20, 140, 21 + kMaxStripHeight}, true, false, false},
      {"too low: a rule", {40, 20, 140, 19 + kMinStripHeight}, false, false, false},
      {"about as wide as high: an icon or a button", {40, 20, 58, 37}, false, false, false},
      {"half ink: glyphs that touch", {40, 20, 100, 37}, false, true, false},
  };
  for (const auto& c : cases) {
    GreyImage layout{200, 80, std::vector<std::uint8_t>(200 * 80, 255)};
    fill(layout, c.block, 0);
    if (c.holes)
      for (int x = c.block.left + 4; x + 3 < c.block.right - 4; x += 8) fill(layout, {x, c.block.top + 4, x + 2, c.block.bottom - 4}, 255);
    if (c.sparse)
      for (int x = c.block.left + 1; x < c.block.right - 1; x += 2) fill(layout, {x, c.block.top + 1, x + 1, c.block.bottom - 1}, 255);
    const auto got = solid_strips(ink_shapes(layout));
    EXPECT_EQ(text(got), c.expected ? text({c.block}) : "") << c.name;
  }
  // A long title's letters leave a third of its strip as holes.
  GreyImage layout{200, 80, std::vector<std::uint8_t>(200 * 80, 255)};
  const LineBox title{40, 20, 120, 30};
  fill(layout, title, 0);
  for (int x = title.left + 2; x + 4 < title.right; x += 6) fill(layout, {x, 22, x + 3, 28}, 255);
  EXPECT_EQ(text(solid_strips(ink_shapes(layout))), text({title}));
}

// A row of glyphs 12 high from `left`, `count` glyphs 6 wide and 3 apart.
void glyphs(GreyImage& layout, int left, int top, int count) {
  for (int i = 0; i < count; ++i) fill(layout, {left + 9 * i, top, left + 9 * i + 6, top + 12}, 0);
}

TEST(LeftoverRows, ReadsRowsOfGlyphsOnNoLine) {
  const LineBox row{20, 30, 20 + 9 * 5 - 3, 42};  // five glyphs
  struct Case {
    const char* name;
    int count;                   // glyphs in the row
    std::vector<LineBox> found;  // lines found already
    bool grain;                  // dots all around, as a photograph's
    std::vector<LineBox> expected;
    std::vector<LineBox> rules = {};  // drawn beside the row
  } const cases[] = {
      {"a row on no line", 5, {}, false, {row}},
      {"a row on a line found", 5, {{18, 28, 70, 44}}, false, {}},
      {"a line found beside the row", 5, {{100, 28, 150, 44}}, false, {row}},
      {"two glyphs are no row", 2, {}, false, {}},
      {"two glyphs on the row of a line as high (a number in a table's cell)", 2, {{100, 29, 150, 43}}, false,
       {{20, 30, 35, 42}}},
      {"two glyphs beside a line twice as high", 2, {{100, 24, 150, 48}}, false, {}},
      {"two glyphs within the rows of a higher line (a label beside its check box)", 2, {{100, 27, 150, 47}}, false,
       {{20, 30, 35, 42}}},
      {"two glyphs below a line", 2, {{100, 44, 150, 56}}, false, {}},
      {"a row in a photograph's grain", 5, {}, true, {}},
      {"a row above a bar and beside a window's edge (a selected menu title)", 5, {}, false, {row},
       {{10, 46, 80, 50}, {12, 0, 14, 100}}},
      {"a row in a photograph's grain beside a bar", 5, {}, true, {}, {{10, 46, 80, 50}}},
  };
  for (const auto& c : cases) {
    GreyImage layout{200, 100, std::vector<std::uint8_t>(200 * 100, 255)};
    if (c.grain)
      for (int y = 0; y < 100; y += 2)
        for (int x = (y / 2) % 2; x < 200; x += 2) fill(layout, {x, y, x + 1, y + 1}, 0);
    for (const LineBox& rule : c.rules) fill(layout, rule, 0);
    glyphs(layout, 20, 30, c.count);
    const auto got = leftover_rows(layout, ink_shapes(layout), c.found);
    EXPECT_EQ(text(got), text(c.expected)) << c.name;
  }
  // Glyphs a glyph height apart or more belong to separate rows; rows at
  // different heights stay apart.
  GreyImage layout{200, 100, std::vector<std::uint8_t>(200 * 100, 255)};
  glyphs(layout, 10, 10, 3);
  glyphs(layout, 60, 10, 3);
  glyphs(layout, 10, 60, 4);
  EXPECT_EQ(text(leftover_rows(layout, ink_shapes(layout), {})),
            text({{10, 10, 34, 22}, {60, 10, 84, 22}, {10, 60, 43, 72}}));
}

TEST(LeftoverRows, WordsOfShortLettersInABitmapFontMakeOneRow) {
  // Letters 6 high, spaces between words 8 wide: wider than the letters
  // are high. An "n" is one shape; an "o" is four parts touching only at
  // their corners, none a glyph.
  GreyImage layout{60, 12, std::vector<std::uint8_t>(60 * 12, 255)};
  const auto n = [&](int x) {
    fill(layout, {x, 3, x + 4, 4}, 0);
    fill(layout, {x, 3, x + 1, 9}, 0);
    fill(layout, {x + 3, 3, x + 4, 9}, 0);
  };
  const auto o = [&](int x) {
    fill(layout, {x + 1, 3, x + 3, 4}, 0);
    fill(layout, {x, 4, x + 1, 8}, 0);
    fill(layout, {x + 3, 4, x + 4, 8}, 0);
    fill(layout, {x + 1, 8, x + 3, 9}, 0);
  };
  n(2);
  n(7);
  o(19);
  n(24);
  o(29);
  n(41);
  n(46);
  EXPECT_EQ(text(leftover_rows(layout, ink_shapes(layout), {})), text({{2, 3, 50, 9}}));
}

}  // namespace
}  // namespace kiv::text_recognition
