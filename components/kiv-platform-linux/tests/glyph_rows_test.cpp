// A row of isolated characters is told by its ink: separate glyphs, each
// read as one character, mostly letters and digits; a window's buttons,
// a frame round an icon each, are not.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glyph_rows.hpp"
#include "line_boxes.hpp"
#include "tesseract_noise.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using test_boxes::fill;

// `count` glyphs 6 wide and 12 high, 10 apart, from x = 10, on a row from
// y = 10 to 22 of a white picture; a rule under them when `ruled`.
GreyImage glyph_row(int count, bool ruled = false) {
  GreyImage image{400, 40, std::vector<std::uint8_t>(400 * 40, 255)};
  for (int i = 0; i < count; ++i) fill(image, {10 + 16 * i, 10 + (i % 3), 16 + 16 * i, 22}, 0);
  if (ruled) fill(image, {0, 26, 400, 28}, 0);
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
}  // namespace kiv::platform::linux_x11
