// Buttons drawn as a thin outline around a word: found in the layout
// picture with the word's ink apart from the outline, and read as lines of
// their own whose boxes lie inside their outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "line_boxes.hpp"
#include "lines/outlined_buttons.hpp"
#include "ground/screen_grey.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

using test_boxes::text;

std::string rect(const char* shape, int l, int t, int r, int b, const std::string& rest = "") {
  return std::string(shape) + " " + std::to_string(l) + "," + std::to_string(t) + " " + std::to_string(r) + "," +
         std::to_string(b) + rest;
}

// The picture ImageMagick draws with `draw` (arguments after the canvas),
// `width` x `height` on `ground`, without smoothing.
RgbaImage drawn(const fx::TempFolder& folder, int width, int height, const std::string& ground,
                const std::vector<std::string>& draw, const char* name = "drawn.png") {
  const auto png = folder / name;
  std::vector<std::string> args{"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                                ground, "+antialias"};
  args.insert(args.end(), draw.begin(), draw.end());
  args.insert(args.end(), {"-depth", "8", png.string()});
  if (fx::run_tool(args).exit_code != 0) return {};
  return RgbaImage{width, height, fx::rgba_of_png(png)};
}

// Outlines drawn one pixel thick in black on white (and one the other way
// round), glyph-like blocks inside them; the layout picture of that.
TEST(OutlinedButtons, FindsClosedOutlinesWithInkApartFromThem) {
  struct Case {
    const char* name;
    std::vector<std::string> draw;
    std::vector<LineBox> outlines;  // expected, with the word's box
    std::vector<LineBox> words;
  };
  const std::vector<std::string> pen{"-fill", "none", "-stroke", "black", "-strokewidth", "1"};
  const auto with_pen = [&](std::vector<std::string> parts) {
    parts.insert(parts.begin(), pen.begin(), pen.end());
    return parts;
  };
  const std::vector<std::string> word{"-stroke", "none", "-fill", "black", "-draw", rect("rectangle", 30, 26, 33, 35),
                                      "-draw", rect("rectangle", 36, 29, 39, 35), "-draw",
                                      rect("rectangle", 42, 26, 45, 37)};
  const auto plus_word = [&](std::vector<std::string> parts) {
    parts.insert(parts.end(), word.begin(), word.end());
    return parts;
  };
  const Case cases[] = {
      {"rounded outline", plus_word(with_pen({"-draw", rect("roundrectangle", 20, 20, 56, 40, " 9,9")})),
       {{20, 20, 57, 41}},
       {{30, 26, 46, 38}}},
      {"square outline", plus_word(with_pen({"-draw", rect("rectangle", 20, 20, 56, 40)})),
       {{20, 20, 57, 41}},
       {{30, 26, 46, 38}}},
      {"word touching the rounded end",
       plus_word(with_pen({"-draw", rect("roundrectangle", 20, 20, 56, 40, " 9,9"), "-stroke", "none", "-fill",
                           "black", "-draw", rect("rectangle", 22, 29, 29, 31)})),
       {{20, 20, 57, 41}},
       {{22, 26, 46, 38}}},
      {"two in a row",
       with_pen({"-draw", rect("roundrectangle", 20, 20, 56, 40, " 9,9"), "-draw",
                 rect("roundrectangle", 60, 20, 110, 40, " 9,9"), "-stroke", "none", "-fill", "black", "-draw",
                 rect("rectangle", 30, 26, 45, 34), "-draw", rect("rectangle", 70, 26, 99, 34)}),
       {{20, 20, 57, 41}, {60, 20, 111, 41}},
       {{30, 26, 46, 35}, {70, 26, 100, 35}}},
      {"an outline with a gap", plus_word(with_pen({"-draw", "polyline 30,20 20,20 20,40 56,40 56,20 40,20"})), {}, {}},
      {"an empty outline", with_pen({"-draw", rect("roundrectangle", 20, 20, 56, 40, " 9,9")}), {}, {}},
      {"a box as high as wide (a check box)",
       with_pen({"-draw", rect("rectangle", 20, 20, 40, 40), "-stroke", "none", "-fill", "black", "-draw",
                 rect("rectangle", 26, 26, 33, 33)}),
       {},
       {}},
      {"too low for a line", with_pen({"-draw", rect("rectangle", 20, 20, 56, 29), "-stroke", "none", "-fill", "black",
                                       "-draw", rect("rectangle", 30, 23, 45, 26)}),
       {},
       {}},
  };
  fx::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = drawn(folder, 140, 60, "xc:white", c.draw);
    ASSERT_EQ(image.rgba.size(), std::size_t{140 * 60 * 4});
    const std::vector<OutlinedButton> buttons = outlined_buttons(layout_grey(grey_over_white(image)));
    std::string got, expected;
    for (const OutlinedButton& b : buttons) got += text(b.outline) + text(b.word);
    for (std::size_t i = 0; i < c.outlines.size(); ++i) expected += text(c.outlines[i]) + text(c.words[i]);
    EXPECT_EQ(got, expected);
  }
}

// A button's outline as a line of the page layout sees it: a line taken
// with the outline is a misreading, one inside its paper a clean reading.
TEST(OutlinedButtons, TellsLinesTakenWithTheOutlineFromCleanOnes) {
  // A one-pixel outline with its corners cut off three pixels deep.
  OutlinedButton button{{20, 20, 57, 41}, {21, 21, 56, 40}, {30, 26, 46, 38}, {}};
  constexpr int kWide = 37, kHigh = 21;
  for (int y = 0; y < kHigh; ++y) {
    for (int x = 0; x < kWide; ++x) {
      const int from_side = std::min(x, kWide - 1 - x);
      const int from_edge = std::min(y, kHigh - 1 - y);
      button.inside.push_back(from_side >= 1 && from_edge >= 1 && from_side + from_edge >= 4);
    }
  }
  const struct {
    const char* name;
    LineBox line;
    bool reads_outline;
    bool reads_word;
  } cases[] = {
      {"the word with the left arc", {20, 24, 47, 39}, true, true},
      {"the word in a box reaching into a corner", {21, 21, 47, 39}, true, true},
      {"the word alone", {29, 25, 47, 39}, false, true},
      {"the right half of the word with the right arc", {40, 24, 57, 39}, true, false},
      {"a line through the button and beyond on its row (a label beside it)", {0, 20, 200, 41}, false, true},
      {"a line of two rows holding the button", {0, 0, 200, 41}, false, false},
      {"a line elsewhere", {100, 20, 140, 40}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reads_outline(c.line, button), c.reads_outline) << c.name;
    EXPECT_EQ(reads_word(c.line, button), c.reads_word) << c.name;
  }
}

// Buttons drawn in X bitmap fonts, enlarged twice as a crop is: each word
// comes back on its own, its box inside its outline.
TEST(OutlinedButtons, WordsComeBackAloneInsideTheirOutlines) {
  struct Button {
    const char* word;
    LineBox outline;  // in the small picture
  };
  struct Case {
    const char* name;
    const char* ground;
    const char* ink;
    const char* shape;
    std::vector<Button> buttons;
    const char* label;  // drawn left of the first button, or none
  };
  const Case cases[] = {
      {"rounded, dark on light", "xc:white", "black", "roundrectangle", {{"Save", {40, 40, 84, 61}}}, nullptr},
      {"square, dark on light", "xc:white", "black", "rectangle", {{"Close", {40, 40, 92, 61}}}, nullptr},
      {"rounded, light on dark", "xc:#202020", "#e0e0e0", "roundrectangle", {{"Snooze", {40, 40, 98, 61}}}, nullptr},
      {"a row of three",
       "xc:white",
       "black",
       "roundrectangle",
       {{"Save", {40, 40, 84, 61}}, {"Discard", {88, 40, 154, 61}}, {"Cancel", {158, 40, 216, 61}}},
       nullptr},
      {"beside a label", "xc:white", "black", "roundrectangle", {{"okay", {160, 40, 204, 61}}}, "Battery low"},
      // edges as long as a window's border, which the layout leaves out
      {"a wide one close beside a short one",
       "xc:white",
       "black",
       "roundrectangle",
       {{"Cancel", {40, 40, 98, 61}}, {"Delete everything", {102, 40, 240, 61}}},
       nullptr},
      {"a wide one beside a label", "xc:white", "black", "rectangle", {{"Remove all", {124, 40, 210, 61}}}, "Files:"},
  };
  const char* font = "/usr/share/fonts/X11/misc/7x13B.pcf.gz";
  constexpr int kSide = 260, kTall = 100;
  fx::TempFolder folder;
  auto recognition = make_tesseract_recognition();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> draw{"-font", font, "-pointsize", "13", "-strokewidth", "1"};
    for (const Button& b : c.buttons) {
      const LineBox& o = b.outline;
      draw.insert(draw.end(), {"-fill", "none", "-stroke", c.ink, "-draw",
                               rect(c.shape, o.left, o.top, o.right - 1, o.bottom - 1,
                                    std::string(c.shape) == "rectangle" ? "" : " 9,9"),
                               "-stroke", "none", "-fill", c.ink, "-annotate",
                               "+" + std::to_string(o.left + 8) + "+" + std::to_string(o.bottom - 7), b.word});
    }
    if (c.label) draw.insert(draw.end(), {"-stroke", "none", "-fill", c.ink, "-annotate", "+40+55", c.label});
    const RgbaImage small = drawn(folder, kSide, kTall, c.ground, draw, "buttons.png");
    ASSERT_EQ(small.rgba.size(), std::size_t{kSide * kTall * 4});
    ASSERT_EQ(fx::run_tool({"convert", (folder / "buttons.png").string(), "-filter", "Triangle", "-resize", "200%",
                            "-depth", "8", (folder / "buttons-2x.png").string()})
                  .exit_code,
              0);
    const auto original = std::make_shared<const RgbaImage>(small);
    const RgbaImage image{2 * kSide, 2 * kTall, fx::rgba_of_png(folder / "buttons-2x.png")};
    auto read = recognition->recognize(image, {{"en-US"}, {}, original});
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::vector<std::string> texts;
    for (const auto& line : *read) texts.push_back(line.candidates.front().text);
    for (const Button& b : c.buttons) {
      SCOPED_TRACE(b.word);
      const auto found = std::find(texts.begin(), texts.end(), b.word);
      ASSERT_NE(found, texts.end()) << ::testing::PrintToString(texts);
      const NormalizedBox& box = (*read)[static_cast<std::size_t>(found - texts.begin())].box;
      const double left = box.x * kSide, right = (box.x + box.width) * kSide;
      const double top = (1.0 - box.y - box.height) * kTall, bottom = (1.0 - box.y) * kTall;
      EXPECT_GT(left, b.outline.left);
      EXPECT_LT(right, b.outline.right);
      EXPECT_GT(top, b.outline.top);
      EXPECT_LT(bottom, b.outline.bottom);
    }
    if (c.label) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), c.label), texts.end()) << ::testing::PrintToString(texts);
    }
  }
}

}  // namespace
}  // namespace kiv::text_recognition
