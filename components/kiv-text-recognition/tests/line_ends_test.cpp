// What stands beside a line and is no text: a stippled box at either end
// of a label, a title bar's picture with rows of the window below it, an
// entry's edge and its text cursor read as letters.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "line_boxes.hpp"
#include "lines/line_ends.hpp"
#include "readings/tesseract_noise.hpp"
#include "text_fixtures.hpp"
#include "lines/title_bars.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

using test_boxes::fill;
using test_boxes::text;

// A checkerboard of ink and paper pixels over `b`.
void stipple(GreyImage& image, const LineBox& b) {
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x)
      if ((x + y) % 2 == 0) image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0;
}

// Glyphs 6 wide, 3 apart, rows 22-34 (a stroke around a hole, as an "o").
void glyphs(GreyImage& image, int left, int count) {
  for (int i = 0; i < count; ++i) {
    fill(image, {left + 9 * i, 22, left + 9 * i + 6, 34}, 0);
    fill(image, {left + 9 * i + 2, 24, left + 9 * i + 4, 32}, 255);
  }
}

TEST(StippledEnds, AStippledBoxAtALinesEndIsCutWithItsFrameAndBars) {
  struct Case {
    const char* name;
    std::vector<LineBox> stipples;
    std::vector<LineBox> bars;
    LineBox line;
    LineBox expected;
  } const cases[] = {
      {"box with the frame's edge before it and a bar after it", {{12, 20, 24, 36}}, {{10, 18, 11, 38}, {25, 20, 26, 36}},
       {10, 18, 120, 38}, {30, 18, 120, 38}},
      {"box at the right end", {{112, 20, 124, 36}}, {{110, 20, 111, 36}}, {30, 18, 126, 38}, {30, 18, 99, 38}},
      {"box at both ends", {{12, 20, 24, 36}, {112, 20, 124, 36}}, {}, {12, 18, 124, 38}, {30, 18, 99, 38}},
      {"a line twice as high (a button's row below)", {{12, 20, 24, 36}}, {{10, 18, 11, 60}}, {10, 18, 120, 60},
       {30, 18, 120, 60}},
      {"a solid block is no stipple", {}, {{10, 18, 11, 38}, {12, 20, 24, 36}}, {10, 18, 120, 38},
       {10, 18, 120, 38}},
      {"a box further than its height from the end stays", {{17, 20, 29, 36}}, {}, {0, 18, 120, 38},
       {0, 18, 120, 38}},
      {"a patterned desktop beside the window is no box", {{0, 0, 9, 80}}, {{10, 18, 11, 38}, {13, 19, 15, 37}},
       {10, 18, 120, 38}, {10, 18, 120, 38}},
      {"two stippled columns are no box", {{12, 20, 14, 36}}, {}, {12, 18, 120, 38}, {12, 18, 120, 38}},
      {"a box and nothing else stays", {{12, 20, 24, 36}}, {}, {12, 18, 24, 38}, {12, 18, 24, 38}},
  };
  for (const auto& c : cases) {
    GreyImage layout{160, 80, std::vector<std::uint8_t>(160 * 80, 255)};
    glyphs(layout, 30, 8);  // 30 to 99
    for (const LineBox& s : c.stipples) stipple(layout, s);
    for (const LineBox& b : c.bars) fill(layout, b, 0);
    EXPECT_EQ(text(without_stippled_ends(layout, c.line)), text(c.expected)) << c.name;
  }
}

TEST(InkedPart, ATitlesPictureLosesTheWindowRowsBelowIt) {
  GreyImage layout{100, 40, std::vector<std::uint8_t>(100 * 40, 255)};
  EXPECT_EQ(text(inked_part(layout, {10, 5, 60, 30})), text({10, 5, 60, 30})) << "no ink";
  fill(layout, {20, 9, 45, 22}, 0);
  EXPECT_EQ(text(inked_part(layout, {10, 5, 60, 30})), text({20, 9, 45, 22}));
  EXPECT_EQ(text(inked_part(layout, {30, 5, 160, 30})), text({30, 9, 45, 22})) << "within the box and image";
}

TEST(UprightBars, AnEntrysEdgeAndCursorAreBarsAndLettersAreNot) {
  struct Case {
    const char* name;
    std::vector<LineBox> marks;  // dark on white
    bool expected;
  } const cases[] = {
      {"entry edge and cursor", {{4, 2, 8, 60}, {30, 12, 32, 48}}, true},
      {"a cursor and a speck", {{30, 12, 32, 48}, {10, 10, 12, 12}}, true},
      {"a bar and a round letter", {{4, 2, 8, 60}, {20, 30, 34, 48}}, false},
      {"a letter as wide as a third of its height", {{20, 12, 32, 48}}, true},
      {"wider than a third", {{20, 12, 33, 48}}, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    GreyImage image{48, 64, std::vector<std::uint8_t>(48 * 64, 255)};
    for (const LineBox& m : c.marks) fill(image, m, 40);
    EXPECT_EQ(upright_bars_only(image, {0, 0, 48, 64}), c.expected) << c.name;
  }
  // Light bars on a dark ground count alike.
  GreyImage dark{48, 64, std::vector<std::uint8_t>(48 * 64, 30)};
  fill(dark, {4, 2, 8, 60}, 220);
  EXPECT_TRUE(upright_bars_only(dark, {0, 0, 48, 64}));
}

TEST(LettersForBars, OnlyShortUnsureReadingsWithLettersNoBarDraws) {
  struct Case {
    ReadText line;
    bool expected;
  } const cases[] = {
      {{"al", 0.76}, true}, {{"a l", 0.5}, true},  {{"OK", 0.7}, true},   {{"al", 0.9}, false},
      {{"Il", 0.5}, false}, {{"1", 0.5}, false},   {{"[l]", 0.5}, false}, {{"alarm", 0.5}, false},
      {{"", 0.1}, false},   {{"é", 0.5}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(letters_for_bars(c.line), c.expected) << c.line.text;
}

// A message window as a bitmap-font dialog draws it, on black: its label
// framed, with a stippled box before the first word; the line comes back
// whole, its box starting at its first word, and nothing of the box is read.
TEST(TextOnAnyDesktop, ALabelWithAStippledBoxBeforeItComesBackWhole) {
  const char* font = "/usr/share/fonts/X11/misc/7x13B-ISO8859-1.pcf.gz";
  const std::string label = "The printer on floor two is out of paper.";
  constexpr int kSide = 420, kTall = 90, kTextLeft = 42;
  fx::TempFolder folder;
  const auto small = folder / "dialog.png";
  ASSERT_EQ(fx::run_tool({"convert", "-size", std::to_string(kSide) + "x" + std::to_string(kTall), "xc:black", "-fill",
                          "white", "-draw", "rectangle 20,10 400,80", "-fill", "none", "-stroke", "black", "-draw",
                          "rectangle 24,20 380,41", "-stroke", "none", "-tile", "pattern:gray50", "-draw",
                          "rectangle 26,22 36,39", "+tile", "-fill", "black", "-draw", "line 37,22 37,39", "-font", font,
                          "-pointsize", "13", "+antialias", "-annotate", "+" + std::to_string(kTextLeft) + "+35", label,
                          "-depth", "8", small.string()})
                .exit_code,
            0);
  auto read = read_enlarged_twice(small, kSide, kTall);
  ASSERT_TRUE(read.ok()) << read.error().message;
  std::vector<std::string> texts;
  for (const auto& line : *read) texts.push_back(line.candidates.front().text);
  ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0].rfind("The printer on floor two is out of paper", 0), 0u) << texts[0];
  const double left = read->front().box.x * kSide;
  EXPECT_GE(left, kTextLeft - 3);
  EXPECT_LE(left, kTextLeft + 1);
}

}  // namespace
}  // namespace kiv::text_recognition
