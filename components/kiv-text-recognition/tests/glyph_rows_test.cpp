// A row of isolated characters is told by its ink: separate glyphs, each
// read as one character, mostly letters and digits; a window's buttons,
// a frame round an icon each, are not.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glyphs/glyph_rows.hpp"
#include "line_boxes.hpp"
#include "readings/tesseract_noise.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::fill;

// `count` glyphs 6 wide and 12 high, `step` apart (one every other cell of
// 8 by default), from x = 10, on a row from y = 10 to 22 of a white
// picture; a rule under them when `ruled`.
GreyImage glyph_row(int count, bool ruled = false, int step = 16) {
  GreyImage image{400, 40, std::vector<std::uint8_t>(400 * 40, 255)};
  for (int i = 0; i < count; ++i) fill(image, {10 + step * i, 10 + (i % 3), 16 + step * i, 22}, 0);
  if (ruled) fill(image, {0, 26, 400, 28}, 0);
  return image;
}

// A terminal's row "; i j : l 1 I | / f n m u w o c e" in the bitmap font
// `fixed` enlarged twice: its glyphs' columns of ink, one every other cell
// of 12 pixels.
GreyImage terminal_row() {
  GreyImage image{400, 40, std::vector<std::uint8_t>(400 * 40, 255)};
  const int columns[][2] = {{5, 13},    {29, 37},   {51, 61},   {77, 85},   {101, 109}, {123, 135},
                            {149, 157}, {175, 179}, {195, 207}, {219, 231}, {243, 255}, {267, 279},
                            {291, 303}, {315, 327}, {339, 351}, {363, 375}, {387, 398}};
  for (const auto& c : columns) fill(image, {c[0], 10, c[1], 30}, 0);
  return image;
}

// Three buttons 20 wide, each a frame round an icon.
GreyImage buttons() {
  GreyImage image{400, 40, std::vector<std::uint8_t>(400 * 40, 255)};
  for (int i = 0; i < 3; ++i) {
    const int left = 10 + 26 * i;
    fill(image, {left, 8, left + 2, 28}, 0);
    fill(image, {left + 18, 8, left + 20, 28}, 0);
    fill(image, {left + 6, 14, left + 14, 22}, 0);
  }
  return image;
}

TEST(GlyphRows, IsolatedCharactersReadOneByOneAreARowOfGlyphs) {
  const LineBox row{0, 0, 400, 40};
  struct Case {
    const char* name;
    GreyImage image;
    const char* text;
    bool glyphs;
  } const cases[] = {
      {"seventeen glyphs read as seventeen characters", glyph_row(17), "trig:li1Il/fnmuwwoce", true},
      {"a rule under them", glyph_row(17, true), ";ij:l1I|/fnmuwoce", true},
      {"read as a few letters", glyph_row(17), "ttt", false},
      {"too few glyphs", glyph_row(5), "ij:l1", false},
      {"a window's buttons read as symbols", buttons(), "G2) (2) be)", false},
      // a terminal's "; i j : l 1 I | / f", punctuation in one of three
      {"glyphs one every other cell, a third of them marks", glyph_row(10), ";ij:lil|sf", true},
      {"glyphs side by side, a third of them marks", glyph_row(10, false, 9), ";ij:lil|sf", false},
      {"glyphs one every other cell, more marks", glyph_row(10), ";i;:l:l|sf", false},
      // the engine splits narrow glyphs alone in their cells, at most one
      // character a cell
      {"a terminal's row read with its narrow glyphs split", terminal_row(), "trigjgrlilIl/¢fnmuuwoce", true},
      {"a terminal's row read as more characters than cells", terminal_row(),
       "trigjgrlilIlabcdefghijklmnopqrstuv", false},
      {"glyphs side by side read as a third more characters", glyph_row(17, false, 9), "trigjgrlilIl/¢fnmuuwoce",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphs_read_one_by_one(c.image, row, c.text), c.glyphs) << c.name;
}

TEST(GlyphRows, ARowOfGlyphsIsTextHoweverDoubtful) {
  ReadText row{"trig:li1Il/fnmuwwoce", 0.36, 1, 0};
  EXPECT_TRUE(noise_lines({row}).front());
  row.glyph_row = true;
  EXPECT_FALSE(noise_lines({row}).front());
}

}  // namespace
}  // namespace kiv::text_recognition
