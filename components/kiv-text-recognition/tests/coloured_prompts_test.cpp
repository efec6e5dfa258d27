// A shell's coloured prompt in a terminal's bitmap font, bold as xterm
// draws it (each glyph drawn twice, a pixel apart): its bright green user
// name and blue path beside black text are read with the rest of the line.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "ground/glyph_inks.hpp"
#include "lines/icon_words.hpp"
#include "line_boxes.hpp"
#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

struct Coloured {
  const char* text;
  const char* colour;
  bool bold;  // drawn twice where the font has no bold face
};

// `runs` one after the other on a white terminal's row in the X font
// `font` (`cell` pixels wide, `pixels` high) from `inside` pixels inside
// the row's left side and 2 below its top, black desktop around it; a
// bold run drawn twice a pixel apart when `overstrike` (xterm's bold of a
// font without a bold face).
bool draw_prompt(const std::string& png, const char* font, int pixels, int cell, bool overstrike,
                 const std::vector<Coloured>& runs, int width, int height, int inside) {
  std::vector<std::string> args{"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:black",
                                "-fill", "white", "-draw",
                                "rectangle " + std::to_string(22 - inside) + ",20 " + std::to_string(width - 40) +
                                    "," + std::to_string(height - 20),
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
  // the row's side right beside the prompt (a terminal's inner border) or
  // further out: the row is one line high, its sides shorter than its top
  for (const int inside : {2, 12}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.font) + ", " + std::to_string(inside) + " px inside");
      const auto png = folder / "prompt.png";
      constexpr int kWidth = 640;
      constexpr int kHeight = 80;
      ASSERT_TRUE(draw_prompt(png.string(), c.font, c.pixels, c.cell, c.overstrike, prompt, kWidth, kHeight, inside));
      const auto read = read_enlarged_twice(png, kWidth, kHeight);
      ASSERT_TRUE(read);
      std::vector<std::string> texts;
      for (const auto& line : *read) texts.push_back(line.candidates.front().text);
      EXPECT_EQ(texts, std::vector<std::string>{"mail@relay:/var/log$ tail -n 20 syslog"});
    }
  }
}

// `rows` of runs (see draw_prompt) as `printf '%b\n\n'` shows them, a
// blank row between each two, in an xterm at +20+20 on the black desktop,
// white, `columns` by `lines` cells of the X font `font` (`cell` pixels
// wide, `pixels` high, its ascent two less).
bool draw_terminal(const std::string& png, const char* font, int pixels, int cell,
                   const std::vector<std::vector<Coloured>>& rows, int columns, int lines, int width, int height) {
  // xterm's border and its inner border of 2 pixels
  const std::string right = std::to_string(21 + 4 + columns * cell - 1);
  const std::string bottom = std::to_string(21 + 4 + lines * pixels - 1);
  std::vector<std::string> args{"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:black",
                                "-fill", "white", "-draw", "rectangle 21,21 " + right + "," + bottom,
                                "-font", font, "-pointsize", std::to_string(pixels), "+antialias"};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string baseline = std::to_string(23 + pixels - 2 + 2 * pixels * static_cast<int>(r));
    int column = 0;
    for (const Coloured& run : rows[r]) {
      std::string text;  // ImageMagick reads "%" as an escape
      for (const char* c = run.text; *c; ++c) text += *c == '%' ? std::string("%%") : std::string(1, *c);
      args.insert(args.end(), {"-fill", run.colour, "-annotate",
                               "+" + std::to_string(23 + cell * column) + "+" + baseline, text});
      column += static_cast<int>(std::string(run.text).size());
    }
  }
  args.insert(args.end(), {"-depth", "8", png});
  return fx::run_tool(args).exit_code == 0;
}

// `image` enlarged twice as a crop of the screen is for recognition:
// bilinear, sampled at pixel centres, each pixel of the result three
// quarters of its nearest pixel and a quarter of the next each way.
RgbaImage doubled_as_a_crop_is(const RgbaImage& image) {
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  const auto source = [&](int x, int y, int channel) -> unsigned {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return image.rgba[(static_cast<std::size_t>(y) * width + x) * 4 + channel];
  };
  RgbaImage out{2 * width, 2 * height, std::vector<std::uint8_t>(static_cast<std::size_t>(4 * width) * height * 4)};
  for (int y = 0; y < 2 * height; ++y) {
    const int near_y = y / 2;
    const int next_y = y % 2 ? near_y + 1 : near_y - 1;
    for (int x = 0; x < 2 * width; ++x) {
      const int near_x = x / 2;
      const int next_x = x % 2 ? near_x + 1 : near_x - 1;
      for (int c = 0; c < 4; ++c) {
        const unsigned across_near = 3 * source(near_x, near_y, c) + source(next_x, near_y, c);
        const unsigned across_next = 3 * source(near_x, next_y, c) + source(next_x, next_y, c);
        out.rgba[(static_cast<std::size_t>(y) * 2 * width + x) * 4 + c] =
            static_cast<std::uint8_t>((3 * across_near + across_next + 8) / 16);
      }
    }
  }
  return out;
}

// An xterm in the 8x13bold font showing a shell's prompts and a log (as
// on a screen, pixel for pixel), whose glyphs the engine reads twice (the
// rounder "((" read "¢€¢(", the "w" of "gw1" read "uw", the "o" and "j" of
// "project" read "o,j") or as other curves ("${{axb}>"): each glyph comes
// back once, as drawn, and each line is kept, though the engine doubted the
// glyphs it read twice (the prompt "root@gw1:/etc/cron.d# ls" read at 0.57).
TEST(ColouredPrompts, ABoldFontsGlyphsReadTwiceComeBackOnce) {
  // xterm's bright green, bright blue and bright red, and its green and blue
  const std::vector<std::vector<Coloured>> rows = {
      {{"dana@tide", "#00ff00", true}, {":", "black", false}, {"~/project", "#5c5cff", true},
       {"$ echo $((11*101))", "black", false}},
      {{"root@gw1", "#ff0000", true}, {":/etc/cron.d# ls", "black", false}},
      {{"root@gw1", "#00cd00", false}, {":", "black", false}, {"/etc/cron.d", "#0000ee", false},
       {"# cat hourly", "black", false}},
      {{"mail@relay", "#00ff00", true}, {":", "black", false}, {"/var/log", "#5c5cff", true},
       {"$ tail -n 20 syslog", "black", false}},
      {{"kernel: eth0 link is up", "black", false}},
      {{"[  5.120] eth0 link is up (1000 Mbps)", "black", false}},
      {{"total = $((a*b)) % 7", "black", false}},
  };
  fx::TempFolder folder;
  const auto png = folder / "terminal.png";
  constexpr int kWidth = 1280;
  constexpr int kHeight = 800;
  ASSERT_TRUE(draw_terminal(png.string(), "/usr/share/fonts/X11/misc/8x13B-ISO8859-1.pcf.gz", 13, 8, rows, 60, 16,
                            kWidth, kHeight));
  const auto original = std::make_shared<const RgbaImage>(RgbaImage{kWidth, kHeight, fx::rgba_of_png(png)});
  ASSERT_EQ(original->rgba.size(), std::size_t{kWidth * kHeight * 4});
  const auto read = make_tesseract_recognition()->recognize(doubled_as_a_crop_is(*original), {{"en-US"}, {}, original});
  ASSERT_TRUE(read);
  std::vector<std::string> texts;
  for (const auto& line : *read) texts.push_back(line.candidates.front().text);
  for (const char* line : {"dana@tide:~/project$ echo $((11*101))", "root@gw1:/etc/cron.d# ls",
                           "root@gw1:/etc/cron.d# cat hourly", "total = $((a*b)) % 7"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace kiv::text_recognition
