// A grey icon at a line's start is left out (a file chooser's places; the
// end-to-end test text_grey_icons shows it on a GTK window); a glyph that
// starts a line stays, however far from the next and however low the
// line's small letters measure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

std::vector<std::string> read_drawn(const char* font, int pixels, const char* text) {
  fx::TempFolder folder;
  const auto small = folder / "text.png";
  if (fx::run_tool({"convert", "-size", "520x34", "xc:white", "-font", font, "-pointsize", std::to_string(pixels),
                    "-fill", "black", "-annotate", "+8+22", text, "-depth", "8", small.string()})
          .exit_code != 0)
    return {"drawing failed"};
  return texts_read_enlarged_twice(small);
}

TEST(GreyIcons, AGlyphStartingALineOfDigitsStays) {
  // the ones' feet make most columns of the digits low: no x-height
  struct Case {
    const char* font;
    int pixels;
    const char* text;
  } const cases[] = {
      {"Liberation-Mono", 11, "x 11 21 l1 1l ls -l 2031 ll"},
      {"Liberation-Mono", 14, "x 11 21 l1 1l ls -l 2031 ll"},
      {"Liberation-Mono", 15, "v 11 21 l1 1l ls -l 2031 ll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> read = read_drawn(c.font, c.pixels, c.text);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front().substr(0, 2), std::string(c.text).substr(0, 2)) << ::testing::PrintToString(read);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
