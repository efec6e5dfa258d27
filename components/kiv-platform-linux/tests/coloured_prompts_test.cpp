// A shell's coloured prompt in a terminal's bitmap font, bold as xterm
// draws it (each glyph drawn twice, a pixel apart): its bright green user
// name and blue path beside black text are read with the rest of the line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "glyph_inks.hpp"
#include "icon_words.hpp"
#include "line_boxes.hpp"
#include "text_fixtures.hpp"

namespace kiv::platform::linux_x11 {
namespace {

namespace fx = kiv::text_fixtures;

struct Coloured {
  const char* text;
  const char* colour;
  bool bold;  // drawn twice where the font has no bold face
};

// `runs` one after the other on a white terminal's row in the X font
// `font` (`cell` pixels wide, `pixels` high) from 12 pixels inside the
// row's left side, black desktop around it; a
// bold run drawn twice a pixel apart when `overstrike` (xterm's bold of a
// font without a bold face).
bool draw_prompt(const std::string& png, const char* font, int pixels, int cell, bool overstrike,
                 const std::vector<Coloured>& runs, int width, int height) {
  std::vector<std::string> args{"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:black",
                                "-fill", "white", "-draw",
                                "rectangle 10,20 " + std::to_string(width - 40) + "," + std::to_string(height - 20),
                                "-font", font, "-pointsize", std::to_string(pixels), "+antialias"};
  int column = 0;
  const std::string baseline = std::to_string(20 + 2 + pixels);
  for (const Coloured& run : runs) {
    const int x = 22 + cell * column;
    for (int pass = 0; pass < (run.bold && overstrike ? 2 : 1); ++pass)
      args.insert(args.end(), {"-fill", run.colour, "-annotate", "+" + std::to_string(x + pass) + "+" + baseline,
                               run.text});
    column += static_cast<int>(std::string(run.text).size());
  }
  args.insert(args.end(), {"-depth", "8", png});
  return fx::run_tool(args).exit_code == 0;
}

TEST(ColouredPrompts, ABoldColouredPromptIsReadWithItsLine) {
  // xterm's bright green, bright blue and black
  const std::vector<Coloured> prompt = {{"mail@relay", "#00ff00", true}, {":", "black", false},
                                   {"/var/log", "#5c5cff", true},   {"$ tail -n 20 syslog", "black", false}};
  struct Case {
    const char* font;
    int pixels;
    int cell;
    bool overstrike;
  } const cases[] = {
      {"/usr/share/fonts/X11/misc/10x20-ISO8859-1.pcf.gz", 20, 10, true},
      {"/usr/share/fonts/X11/misc/8x13B-ISO8859-1.pcf.gz", 13, 8, false},
  };
  fx::TempFolder folder;
  for (const Case& c : cases) {
    const auto png = folder / "prompt.png";
    constexpr int kWidth = 640;
    constexpr int kHeight = 80;
    ASSERT_TRUE(draw_prompt(png.string(), c.font, c.pixels, c.cell, c.overstrike, prompt, kWidth, kHeight)) << c.font;
    const auto read = read_enlarged_twice(png, kWidth, kHeight);
    ASSERT_TRUE(read) << c.font;
    std::vector<std::string> texts;
    for (const auto& line : *read) texts.push_back(line.candidates.front().text);
    EXPECT_EQ(texts, std::vector<std::string>{"mail@relay:/var/log$ tail -n 20 syslog"}) << c.font;
  }
}

}  // namespace
}  // namespace kiv::platform::linux_x11
