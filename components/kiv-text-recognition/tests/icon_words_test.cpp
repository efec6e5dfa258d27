// The signs of a title bar's buttons, each in its square frame, are no
// words of the title beside them, however sure their reading; a framed
// word of several letters is, and so is a Han character that draws a box.
// A window's icon read alone as letters is no word either, nor a dialog's
// icon set apart beside its message.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "lines/icon_words.hpp"
#include "line_boxes.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::fill;

constexpr int kBar = 150;  // the title bar's level
constexpr int kStroke = 60;

ReadWord word(const char* text, double confidence, int left, int right) {
  ReadWord w;
  w.text = text;
  w.confidence = confidence;
  w.left = left;
  w.right = right;
  return w;
}

// A square frame 20 px a side at `left`, rows 10-30, a sign (a bar) inside.
void button(GreyImage& image, int left) {
  fill(image, {left, 10, left + 20, 30}, kStroke);
  fill(image, {left + 1, 11, left + 19, 29}, kBar);
  fill(image, {left + 6, 18, left + 14, 22}, kStroke);
}

TEST(TitleBarButtons, SignsInSquareFramesAtALinesEndAreNoWords) {
  GreyImage image{260, 40, std::vector<std::uint8_t>(260 * 40, kBar)};
  fill(image, {10, 14, 90, 26}, kStroke);  // the title's ink
  for (const int left : {150, 180, 210}) button(image, left);
  fill(image, {100, 10, 140, 30}, kStroke);  // a framed word's button
  fill(image, {101, 11, 139, 29}, kBar);
  fill(image, {106, 15, 134, 25}, kStroke);
  struct Case {
    const char* name;
    LineBox line;
    std::vector<ReadWord> words;
    std::vector<bool> expected;
  } const cases[] = {
      {"sure one-glyph signs", {0, 8, 240, 32},
       {word("Low...ery", 0.9, 10, 90), word("=", 0.65, 152, 168), word("0", 0.71, 182, 198), word("X", 0.83, 212, 228)},
       {false, true, true, true}},
      {"the line's box cuts the last frame", {0, 8, 225, 32},
       {word("Low...ery", 0.9, 10, 90), word("=", 0.65, 152, 168), word("0", 0.71, 182, 198), word("X", 0.83, 212, 225)},
       {false, true, true, true}},
      {"a sure Han character in a frame of its own stays", {0, 8, 240, 32},
       {word("Low...ery", 0.9, 10, 90), word("\u56fd", 0.9, 212, 228)}, {false, false}},
      {"a sure framed word stays", {0, 8, 145, 32}, {word("Low...ery", 0.9, 10, 90), word("OK", 0.9, 104, 136)},
       {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(words_on_buttons(image, c.line, 0, c.words), c.expected);
  }
}

// A focused window's title bar as the enlarged screen shows it: shaded
// from light at its top to darker at its foot, the window's dark body below
// and the black desktop beyond its right side; each button's frame 2 px
// thick, one row of its blurred corner a pixel wider than its sides, a
// sign inside.
TEST(TitleBarButtons, SignsOnAShadedBarBesideTheBlackDesktopAreNoWords) {
  constexpr int kWidth = 300, kHeight = 40, kSide = 280;
  GreyImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight, 0)};
  for (int y = 0; y < 34; ++y) fill(image, {0, y, kSide, y + 1}, static_cast<std::uint8_t>(205 - 3 * y / 2));
  fill(image, {0, 34, kSide, kHeight}, 53);
  for (int x = 10; x < 90; x += 8) fill(image, {x, 12, x + 3, 26}, 250);  // the title's white glyphs
  // the enlargement blurs each frame to a level of its own
  for (const auto& [left, level] : {std::pair{160, 60}, std::pair{192, 63}, std::pair{224, 66}}) {
    const auto frame = static_cast<std::uint8_t>(level);
    fill(image, {left + 1, 6, left + 25, 8}, frame);
    fill(image, {left + 1, 28, left + 25, 30}, frame);
    fill(image, {left + 1, 6, left + 3, 30}, frame);
    fill(image, {left + 23, 6, left + 25, 30}, frame);
    fill(image, {left, 25, left + 26, 26}, frame);
    fill(image, {left + 8, 16, left + 18, 20}, kStroke);  // the sign
  }
  const LineBox line{0, 2, kSide, 34};
  const auto title = word("Notes", 0.96, 10, 90);
  const auto first = word("[-]", 0.43, 160, 186), second = word("[5]", 0.83, 192, 218), third = word("[x]", 0.73, 224, 250);
  EXPECT_EQ(words_on_buttons(image, line, 0, {title, first, second, third}),
            (std::vector<bool>{false, true, true, true}));
  // a bold "8" about as square as a frame, its corners rounded, holding no
  // sign
  fill(image, {252, 10, 268, 26}, 70);
  fill(image, {253, 9, 267, 27}, 70);
  fill(image, {254, 8, 266, 28}, 70);
  fill(image, {256, 11, 264, 16}, 190);
  fill(image, {256, 19, 264, 25}, 190);
  EXPECT_EQ(words_on_buttons(image, line, 0, {title, word("8", 0.97, 252, 268)}), (std::vector<bool>{false, false}));
}

// A filled square an icon's size, read as a short word or as the first
// glyph of a long one (a bold bitmap font's "m", its gaps filled, in a
// prompt "mail@relay:/var/log$"), unsure either way.
TEST(IconWords, AFilledGlyphInALongWordIsNoIcon) {
  GreyImage picture{480, 40, std::vector<std::uint8_t>(480 * 40, 255)};
  fill(picture, {10, 12, 28, 30}, 0);
  for (int x = 40; x < 410; x += 20) fill(picture, {x, 12, x + 4, 30}, 0);  // strokes
  const FilledInk filled(picture);
  struct Case {
    const char* name;
    ReadWord word;
    bool icon;
  } const cases[] = {
      {"an icon read as a short word", word("[om", 0.6, 8, 52), true},
      {"an icon read as one sign", word("=", 0.9, 8, 30), true},
      {"an icon read as a short word wider than its square", word("Os", 0.6, 8, 120), true},
      {"a long word starting with a filled glyph", word("mail@relay:/var/log$", 0.6, 8, 410), false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_from_icon(filled, c.word, 34), c.icon) << c.name;
}

TEST(TitleBarIcons, LettersReadFromOneBlotOfALinesHeightAreNoWords) {
  // A line 36 px high as read: dark ink on white. At 10-44 a window's icon
  // (a shaded square holding a light sign, its ink in every column); at
  // 60-94 three glyphs with paper between them; at 110-170 touching bold
  // glyphs as wide as a word.
  constexpr int kHeight = 36;
  GreyImage picture{200, kHeight, std::vector<std::uint8_t>(200 * kHeight, 255)};
  for (int y = 6; y < 30; ++y) fill(picture, {10, y, 44, y + 1}, static_cast<std::uint8_t>(200 - 5 * (y - 6)));
  fill(picture, {20, 10, 34, 26}, 250);
  for (const int left : {60, 72, 84}) fill(picture, {left, 10, left + 8, 28}, kStroke);
  fill(picture, {110, 10, 170, 28}, kStroke);
  struct Case {
    const char* name;
    ReadWord word;
    bool expected;
  } const cases[] = {
      {"the icon read as a word", word("ray", 0.75, 10, 44), true},
      {"glyphs standing apart", word("ray", 0.75, 60, 92), false},
      {"the icon read surely", word("ray", 0.9, 10, 44), false},
      {"one character on the icon", word("A", 0.5, 10, 44), false},
      {"one accented character on the icon", word("\u00c0", 0.5, 10, 44), false},
      {"touching glyphs wider than the line is high", word("mm", 0.7, 110, 170), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(letters_from_one_blot(picture, c.word, kHeight), c.expected);
  }
  // Only a line's one word: a Chinese character beside other words, read
  // as letters, is read again in its own script.
  const LineBox line{0, 0, 200, kHeight};
  EXPECT_EQ(words_from_icons(picture, picture, line, 0, {word("ray", 0.75, 10, 44)}), std::vector<bool>{true});
  EXPECT_EQ(words_from_icons(picture, picture, line, 0, {word("ray", 0.75, 10, 44), word("ray", 0.9, 60, 92)}),
            (std::vector<bool>{false, false}));
}


TEST(DialogIcons, AnUnsureWordOnInkTwiceAsHighAsItsLinesIsNoWord) {
  // A line 100 px high as read: at 10-90 a dialog's icon (a triangle's
  // outline round a light face and a sign, rows 6-92); at 130-290 a
  // message's glyphs, rows 30-54 (capitals and descenders).
  GreyImage picture{300, 100, std::vector<std::uint8_t>(300 * 100, 255)};
  for (int y = 6; y < 92; ++y) {
    const int half = (y - 6) / 2 + 1;
    fill(picture, {50 - half, y, 50 + half, y + 1}, kStroke);
    if (y > 10 && y < 88) fill(picture, {50 - half + 4, y, 50 + half - 4, y + 1}, 200);
  }
  fill(picture, {47, 40, 53, 76}, kStroke);
  for (int x = 130; x < 290; x += 12) fill(picture, {x, 30, x + 4, 54}, kStroke);
  fill(picture, {140, 54, 144, 60}, kStroke);  // a descender
  const auto icon = word("A", 0.52, 40, 60);
  const auto message = word("Battery", 0.97, 130, 230);
  const auto low = word("low.", 0.97, 240, 290);
  struct Case {
    const char* name;
    std::vector<ReadWord> words;
    std::vector<bool> expected;
  } const cases[] = {
      {"the icon read unsure before the message", {icon, message, low}, {true, false, false}},
      {"the icon read surely", {word("A", 0.9, 40, 60), message, low}, {false, false, false}},
      {"the icon alone", {icon}, {false}},
      {"a word of the message's height read unsure", {message, word("low.", 0.5, 240, 290)}, {false, false}},
      {"a word whose ink run holds another word", {icon, word("s", 0.9, 70, 80), message}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> taken;
    for (std::size_t i = 0; i < c.words.size(); ++i) taken.push_back(taller_than_its_words(picture, c.words, i));
    EXPECT_EQ(taken, c.expected);
  }
  EXPECT_EQ(words_from_icons(picture, picture, LineBox{0, 0, 300, 100}, 0, {icon, message, low}),
            (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace kiv::text_recognition
