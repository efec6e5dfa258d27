// Ink beside a label's words that is no glyph: a hollow box (an unchecked
// box, an unfocused terminal's cursor) and an icon in colours beside grey
// words are left out; a round glyph, a box holding a sign, grey ink and a
// line of coloured words are read.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lines/icon_ink.hpp"
#include "line_boxes.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::drawn;
using test_boxes::fill;

ReadWord word(const char* text, int left, int right) {
  ReadWord w;
  w.text = text;
  w.confidence = 0.7;
  w.left = left;
  w.right = right;
  return w;
}

// Whether (x, y) lies inside the rectangle from (left, top) to (right,
// bottom), exclusive, its corners rounded by `radius`.
bool inside_rounded(double x, double y, double left, double top, double right, double bottom, double radius) {
  if (x < left || x >= right || y < top || y >= bottom) return false;
  const double cx = std::clamp(x + 0.5, left + radius, right - radius);
  const double cy = std::clamp(y + 0.5, top + radius, bottom - radius);
  return (x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= radius * radius;
}

// A line's picture 40 px high holding one outline 28 px high at 6-34 of
// rows 6-34: its corners rounded by `radius` (half its width an oval),
// `thick` px thick.
GreyImage outline(int width, double radius, int thick) {
  GreyImage picture{width + 12, 40, std::vector<std::uint8_t>(static_cast<std::size_t>(width + 12) * 40, 255)};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < width + 12; ++x)
      if (inside_rounded(x, y, 6, 6, 6 + width, 34, radius) &&
          !inside_rounded(x, y, 6 + thick, 6 + thick, 6 + width - thick, 34 - thick, std::max(0.0, radius - thick)))
        picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width + 12) + x] = 40;
  return picture;
}

TEST(IconInk, AHollowBoxIsNoGlyph) {
  GreyImage ticked = outline(28, 5, 2);
  for (int i = 0; i < 12; ++i) fill(ticked, {12 + i, 26 - i, 15 + i, 29 - i}, 40);  // a tick inside
  GreyImage brackets = outline(18, 0, 3);
  fill(brackets, {14, 6, 18, 9}, 255);  // the top and foot apart in their middle
  fill(brackets, {14, 31, 18, 34}, 255);
  struct Case {
    const char* name;
    GreyImage picture;
    bool box;
  } const cases[] = {
      {"a terminal's cursor box", outline(16, 0, 2), true},
      {"a check box, its corners rounded", outline(28, 5, 2), true},
      {"a zero", outline(18, 9, 3), false},
      {"a wide O", outline(26, 13, 3), false},
      {"a box holding a tick", ticked, false},
      {"two brackets", brackets, false},
      {"a filled block", outline(16, 0, 14), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<InkRun> runs = ink_runs(c.picture);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(hollow_box(c.picture, runs.front(), 34), c.box);
    // a word read over it is left out with it
    const std::vector<ReadWord> words = {word("0", runs.front().left, runs.front().right)};
    EXPECT_EQ(words_on_icon_ink({c.picture, 0, 0}, nullptr, words, 34), std::vector<bool>{c.box});
  }
}

// A word whose letters reach past a box-shaped glyph is text: a font that
// draws its O as a square box ("SOLO" at 12x24) keeps the word.
TEST(IconInk, AWordAroundABoxShapedLetterIsKept) {
  const GreyImage box = outline(16, 0, 2);  // the box at columns 6-22
  GreyImage line{80, 40, std::vector<std::uint8_t>(static_cast<std::size_t>(80) * 40, 255)};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < box.width; ++x)
      line.pixels[static_cast<std::size_t>(y) * 80 + 20 + x] = box.pixels[static_cast<std::size_t>(y) * box.width + x];
  fill(line, {4, 6, 8, 34}, 40);    // a letter's stem before it
  fill(line, {50, 6, 54, 34}, 40);  // and one after it
  const std::vector<InkRun> runs = ink_runs(line);
  ASSERT_EQ(runs.size(), 3u);
  ASSERT_TRUE(hollow_box(line, runs[1], 34));
  const std::vector<ReadWord> words = {word("SOLO", 4, 54), word("0", runs[1].left, runs[1].right)};
  EXPECT_EQ(words_on_icon_ink({line, 0, 0}, nullptr, words, 34), (std::vector<bool>{false, true}));
}

// A line 20 px high: a filled icon at 4-20, a label's strokes at 30-120,
// and the words read from them.
GreyImage icon_and_label() {
  GreyImage picture{130, 20, std::vector<std::uint8_t>(130 * 20, 255)};
  fill(picture, {4, 3, 20, 17}, 60);
  for (int x = 30; x < 120; x += 6) fill(picture, {x, 5, x + 2, 15}, 0);
  return picture;
}
const std::vector<ReadWord> kIconAndLabelWords = {word("B", 4, 20), word("Reports", 30, 120)};

TEST(IconInk, AColouredIconBesideGreyWordsIsNoWord) {
  const GreyImage picture = icon_and_label();
  const std::vector<ReadWord>& words = kIconAndLabelWords;
  struct Case {
    const char* name;
    int icon_spread;
    int words_spread;
    std::vector<bool> expected;
  } const cases[] = {
      {"a blue icon beside black words", 150, 0, {true, false}},
      {"a grey icon", 10, 0, {false, false}},
      {"a coloured icon beside words of a colour", 150, 150, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GreyImage spread{130, 20, std::vector<std::uint8_t>(130 * 20, 0)};
    fill(spread, {4, 3, 20, 17}, static_cast<std::uint8_t>(c.icon_spread));
    fill(spread, {30, 5, 120, 15}, static_cast<std::uint8_t>(c.words_spread));
    EXPECT_EQ(words_on_icon_ink({picture, 0, 0}, &spread, words, 20), c.expected);
  }
  // The picture lies where the line is in the read image: the spread is
  // looked up there.
  GreyImage shifted{150, 40, std::vector<std::uint8_t>(150 * 40, 0)};
  fill(shifted, {24, 13, 40, 27}, 150);
  EXPECT_EQ(words_on_icon_ink({picture, 20, 10}, &shifted, words, 20), (std::vector<bool>{true, false}));
  // An icon wider than two line heights is a coloured word's ink.
  GreyImage wide{130, 20, std::vector<std::uint8_t>(130 * 20, 255)};
  fill(wide, {2, 3, 50, 17}, 60);
  for (int x = 60; x < 128; x += 6) fill(wide, {x, 5, x + 2, 15}, 0);
  GreyImage wide_spread{130, 20, std::vector<std::uint8_t>(130 * 20, 0)};
  fill(wide_spread, {2, 3, 50, 17}, 150);
  EXPECT_EQ(words_on_icon_ink({wide, 0, 0}, &wide_spread, {word("Done", 2, 50), word("today", 60, 128)}, 20),
            (std::vector<bool>{false, false}));
}

// An icon drawn as coloured bars or cells on a pale page (a spreadsheet's)
// leaves paper between its parts: a word read over them with fewer
// characters than the parts is no word, whichever part it starts at; a
// coloured keyword's letters, one run each, are read.
TEST(IconInk, AnIconOfColouredPartsIsNoWord) {
  // a line 20 px high: coloured parts from x = 4 on, a grey label's strokes
  // at 40-120
  const auto line = [](const std::vector<LineBox>& parts) {
    GreyImage picture{130, 20, std::vector<std::uint8_t>(130 * 20, 255)};
    GreyImage spread{130, 20, std::vector<std::uint8_t>(130 * 20, 0)};
    for (const LineBox& part : parts) {
      fill(picture, part, 90);
      fill(spread, part, 150);
    }
    for (int x = 40; x < 120; x += 6) fill(picture, {x, 5, x + 2, 15}, 0);
    return std::pair{picture, spread};
  };
  const std::vector<LineBox> bars = {{6, 4, 9, 17}, {12, 9, 15, 17}};
  const std::vector<LineBox> grid = {{4, 5, 7, 15}, {9, 5, 12, 15}, {14, 5, 17, 15}};
  const std::vector<LineBox> keyword = {{4, 8, 9, 15}, {11, 8, 16, 15}, {18, 8, 21, 15}};
  struct Case {
    const char* name;
    std::vector<LineBox> parts;
    ReadWord word;
    bool icon;
  } const cases[] = {
      {"two bars read as one letter", bars, word("h", 6, 15), true},
      {"a grid of three columns read as two", grid, word("fi", 4, 17), true},
      {"a coloured keyword", keyword, word("for", 4, 21), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [picture, spread] = line(c.parts);
    EXPECT_EQ(words_on_icon_ink({picture, 0, 0}, &spread, {c.word, word("Rates", 40, 120)}, 20),
              (std::vector<bool>{c.icon, false}));
  }
}

// The read image's own pixels tell the same as their spreads worked out
// beforehand: a blue icon, a grey one, and a red one beside red words.
TEST(IconInk, ColoursFromThePixelsAnswerAsTheirSpreads) {
  const GreyImage picture = icon_and_label();
  const std::vector<ReadWord>& words = kIconAndLabelWords;
  struct Rgb {
    std::uint8_t r, g, b;
  };
  struct Case {
    const char* name;
    Rgb icon;
    Rgb text;
    std::vector<bool> expected;
  } const cases[] = {
      {"a blue icon beside black words", {40, 90, 200}, {0, 0, 0}, {true, false}},
      {"a grey icon", {60, 64, 66}, {0, 0, 0}, {false, false}},
      {"a red icon beside red words", {200, 30, 30}, {190, 20, 20}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // the picture lies at (20, 10) of the read image
    RgbaImage pixels{150, 40, std::vector<std::uint8_t>(150 * 40 * 4, 255)};
    GreyImage spreads{150, 40, std::vector<std::uint8_t>(150 * 40, 0)};
    const auto paint = [&](const LineBox& b, Rgb colour) {
      for (int y = b.top + 10; y < b.bottom + 10; ++y)
        for (int x = b.left + 20; x < b.right + 20; ++x) {
          std::uint8_t* p = pixels.rgba.data() + (static_cast<std::size_t>(y) * 150 + x) * 4;
          p[0] = colour.r;
          p[1] = colour.g;
          p[2] = colour.b;
          spreads.pixels[static_cast<std::size_t>(y) * 150 + x] = static_cast<std::uint8_t>(
              std::max({colour.r, colour.g, colour.b}) - std::min({colour.r, colour.g, colour.b}));
        }
    };
    paint({4, 3, 20, 17}, c.icon);
    paint({30, 5, 120, 15}, c.text);
    EXPECT_EQ(words_on_icon_ink({picture, 20, 10}, &pixels, words, 20), c.expected);
    EXPECT_EQ(words_on_icon_ink({picture, 20, 10}, &spreads, words, 20), c.expected);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
