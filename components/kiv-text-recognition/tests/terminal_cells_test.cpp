// A terminal's rows in the X bitmap fonts, told cell by cell from the
// fonts installed here: every glyph as drawn (a slash, a "j", a zero, an
// equals sign), a space where a cell is empty, on any ground; and rows read
// whole, none dropped as doubtful, where the engine alone wrote a lone "/"
// as "7", left out the slash of "cd / ; ls", ran "x j y" together and
// dropped "/home/ops" as doubtful.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "glyphs/cell_fonts.hpp"
#include "glyphs/font_cells.hpp"
#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "kiv/base/cores.hpp"
#include "one_core.hpp"
#include "platform_names.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

// An xterm font: its file in the fonts folder and its cell's height.
struct Font {
  const char* name;  // as xterm's -fn names it
  const char* file;
  int height;
};
const Font kFonts[] = {{"fixed", "6x13-ISO8859-1.pcf.gz", 13}, {"7x14", "7x14.pcf.gz", 14},
                       {"8x13bold", "8x13B.pcf.gz", 13},       {"9x15", "9x15.pcf.gz", 15},
                       {"10x20", "10x20.pcf.gz", 20},          {"12x24", "12x24.pcf.gz", 24}};

// A terminal's colours: its text and its ground.
struct Colours {
  const char* name;
  const char* ink;
  const char* ground;
};
const Colours kColours[] = {{"dark on light", "black", "white"}, {"light on dark", "#d0d0d0", "#1d1f21"}};

// `rows` drawn in `font` as a terminal draws them, a row a cell high from
// 4 pixels down, 6 pixels from the left; the screen's pixels, and those of
// it enlarged twice as a screen read is. Empty when ImageMagick fails.
struct Terminal {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> screen;
  std::vector<std::uint8_t> enlarged;
};
Terminal draw_terminal(const fx::TempFolder& folder, const Font& font, const Colours& colours,
                       const std::vector<std::string>& rows) {
  Terminal t{480, 8 + font.height * static_cast<int>(rows.size()), {}, {}};
  const std::string small = (folder / "terminal.png").string();
  const std::string large = (folder / "terminal-2x.png").string();
  std::vector<std::string> args{"convert", "-size", std::to_string(t.width) + "x" + std::to_string(t.height),
                                std::string("xc:") + colours.ground, "-font",
                                std::string(kCellFontFolder) + "/" + font.file, "-pointsize",
                                std::to_string(font.height), "-fill", colours.ink, "+antialias", "-gravity",
                                "NorthWest"};
  for (std::size_t i = 0; i < rows.size(); ++i)
    args.insert(args.end(), {"-annotate", "+6+" + std::to_string(4 + font.height * static_cast<int>(i)), rows[i]});
  args.insert(args.end(), {"-depth", "8", small});
  if (fx::run_tool(args).exit_code != 0 ||
      fx::run_tool({"convert", small, "-filter", "Triangle", "-resize", "200%", "-depth", "8", large}).exit_code != 0)
    return {};
  t.screen = fx::rgba_of_png(small);
  t.enlarged = fx::rgba_of_png(large);
  return t;
}

GreyImage grey_of(int width, int height, const std::vector<std::uint8_t>& rgba) {
  return grey_over_white(RgbaImage{width, height, rgba});
}

// What the cells of `row` hold: each told glyph, a space for an empty cell,
// "?" for a cell no glyph of the fonts.
std::string cells_text(const CellRow& row) {
  std::string text;
  for (const CellRow::Cell& cell : row.cells)
    text += !cell.inked ? " " : cell.characters.size() == 1 ? cell.characters : "?";
  return text;
}

const std::vector<std::string> kRows = {"cfg.port = 8080; mode: fast", "cd / ; ls ~/jobs && make",
                                        "x j y | z", "if (n == 0) { ok = $O1; }", "ops@relay7:~$ ls -l /",
                                        "0O Il1| {~&}"};

// The fonts are read in bands of files side by side: the same fonts, in
// the same order, as read on one core.
TEST(FontCells, FontsReadSideBySideAreTheFontsReadOnOneCore) {
  if (kiv::base::usable_cores() < 2) GTEST_SKIP() << "one core: no bands to compare";
  const std::vector<CellFont> banded = read_cell_fonts(kCellFontFolder);
  std::vector<CellFont> whole;
  ASSERT_TRUE(kiv::base::test_cores::on_one_core([&] { whole = read_cell_fonts(kCellFontFolder); }));
  ASSERT_FALSE(whole.empty());
  ASSERT_EQ(banded.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(banded[i].width, whole[i].width);
    EXPECT_EQ(banded[i].ascent, whole[i].ascent);
    EXPECT_EQ(banded[i].descent, whole[i].descent);
    EXPECT_TRUE(banded[i].by_ink == whole[i].by_ink);
  }
}

TEST(FontCells, ATerminalsRowIsToldCellByCellInEveryBitmapFont) {
  ASSERT_FALSE(cell_fonts().empty()) << "no X bitmap fonts in " << kCellFontFolder;
  for (const Font& font : kFonts) {
    for (const Colours& colours : kColours) {
      SCOPED_TRACE(std::string(font.name) + ", " + colours.name);
      fx::TempFolder folder;
      const Terminal t = draw_terminal(folder, font, colours, kRows);
      ASSERT_FALSE(t.screen.empty());
      const GreyImage screen = grey_of(t.width, t.height, t.screen);
      for (std::size_t i = 0; i < kRows.size(); ++i) {
        // the row's box as a layout finds it: a little inside its cells
        const int top = 4 + font.height * static_cast<int>(i);
        const std::optional<CellRow> row =
            read_cells(screen, LineBox{6, top + 2, t.width, top + font.height - 2}, cell_fonts());
        ASSERT_TRUE(row.has_value()) << kRows[i];
        EXPECT_EQ(cells_text(*row), kRows[i]);
      }
    }
  }
}

TEST(FontCells, InkNoBitmapFontDrawsIsToldNoGlyph) {
  fx::TempFolder folder;
  const std::string path = (folder / "smooth.png").string();
  struct Case {
    const char* name;
    std::vector<std::string> draw;
  } const cases[] = {
      // a monospaced outline font, smoothed
      {"DejaVu Sans Mono", {"-font", "DejaVu-Sans-Mono", "-pointsize", "13", "-fill", "black", "-annotate",
                            "+6+14", "cd / ; ls ~/jobs"}},
      // a button's word above its outline's lower edge, both in the line's
      // box: cells under the word would be underscores
      {"a rule under a word", {"-font", "DejaVu-Sans", "-pointsize", "13", "-fill", "black", "-annotate", "+20+14",
                               "Discard", "+antialias", "-fill", "none", "-stroke", "#404040", "-draw",
                               "line 8,28 120,28"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"convert", "-size", "200x32", "xc:white"};
    args.insert(args.end(), c.draw.begin(), c.draw.end());
    args.insert(args.end(), {"-depth", "8", path});
    ASSERT_EQ(fx::run_tool(args).exit_code, 0);
    const GreyImage screen = grey_of(200, 32, fx::rgba_of_png(path));
    EXPECT_FALSE(read_cells(screen, LineBox{4, 2, 196, 31}, cell_fonts()).has_value());
  }
}

// A terminal's rows set so tightly that the layout takes two together, and
// starts or ends a row's box inside a word.
const Font k8x16{"8x16", "8x16.pcf.gz", 16};
const std::vector<std::string> kTightRows = {
    "lima cache: 549/825 O5 l1 1l", "${DELTA} := 0x84e @ 906;", "grep -l juliet oscar/*.c | wc -l > /tmp/delta.out",
    "JOBS=jobs; export JOBS", "cp /index/sync4.conf /opt/delta/", "grep -l home relay/*.c | wc -l > /tmp/oscar.out",
    "if (log == 45) { juliet = opt | 1; }", "grep -l wiki kilo/*.c | wc -l > /tmp/cache.out",
    "if (etc == 611) { build = opt | 4; }", "queue@gw1:~/jobs$ ls -l /delta"};

// A line's box over two rows of a terminal gives both; a box starting or
// ending inside a word of its row reaches over the word and a space.
TEST(FontCells, ALinesBoxTakesInItsRowsAndItsRowsWords) {
  fx::TempFolder folder;
  const Colours& colours = kColours[1];
  const Terminal t = draw_terminal(folder, k8x16, colours, {"grep -l wiki kilo/*.c", "if (etc == 611) { x; }"});
  ASSERT_FALSE(t.screen.empty());
  const GreyImage screen = grey_of(t.width, t.height, t.screen);
  struct Case {
    const char* name;
    LineBox box;
    std::vector<std::string> rows;
  } const cases[] = {
      {"two rows", {6, 6, 200, 36}, {"grep -l wiki kilo/*.c", "if (etc == 611) { x; }"}},
      // cells 3 to 9 of the first row: "ep -l w"
      {"a box inside a word", {6 + 3 * 8, 6, 6 + 10 * 8, 18}, {"grep -l wiki kilo/*.c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows;
    for (const CellRow& row : line_cells(screen, c.box)) rows.push_back(cells_text(row));
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}

// Rows the engine alone misreads or drops, read on the enlarged screen with
// its own pixels beside it, as a screen read is.
TEST(FontCells, ATerminalsRowsAreReadAsDrawn) {
  struct Case {
    const Font& font;
    std::vector<std::string> rows;
  } const cases[] = {
      {kFonts[0], {"$ pwd", "/home/ops", "ls /usr/lib/f1 /etc/fstab", "df -h /", "cd / ; ls", "x j y z"}},
      {kFonts[3], {"user@host:~$ ls -l", "total 0", "width = 80, height = 24"}},
      {kFonts[5], {"$ export PAGER=less", "width = 80", "zulu oscar: 751/504 O3 l2 1b", "${ZULU} := 0x596 @ 520;"}},
      {k8x16, kTightRows},
      // short rows of small glyphs between blank rows, which the layout
      // finds no line on, on the grid of a row it found
      {kFonts[1], {"a / b", "", "j", "", "df -h /", "", "x j y", "", "}"}},
  };
  const auto recognition = make_tesseract_recognition();
  for (const Case& c : cases) {
    for (const Colours& colours : kColours) {
      SCOPED_TRACE(std::string(c.font.name) + ", " + colours.name);
      fx::TempFolder folder;
      Terminal t = draw_terminal(folder, c.font, colours, c.rows);
      ASSERT_FALSE(t.screen.empty());
      const auto screen = std::make_shared<const RgbaImage>(RgbaImage{t.width, t.height, std::move(t.screen)});
      const RgbaImage enlarged{2 * t.width, 2 * t.height, std::move(t.enlarged)};
      auto read = recognition->recognize(enlarged, {{"en-US"}, {}, screen});
      ASSERT_TRUE(read.ok()) << read.error().message;
      // each row once, in any order
      std::vector<std::string> texts, rows;
      std::copy_if(c.rows.begin(), c.rows.end(), std::back_inserter(rows), [](const std::string& r) { return !r.empty(); });
      for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
      std::sort(texts.begin(), texts.end());
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(texts, rows);
    }
  }
}

// A told row's box spans its glyphs' ink, not their cells: a row ending in
// a period (whose dot fills little of its cell) ends where the dot does.
TEST(FontCells, AToldRowsBoxEndsAtItsLastGlyphsInk) {
  const auto recognition = make_tesseract_recognition();
  for (const std::string text : {"A sample window on a private desktop.", "'quoted', then a comma,"}) {
    for (const Colours& colours : kColours) {
      SCOPED_TRACE(text + ", " + colours.name);
      fx::TempFolder folder;
      Terminal t = draw_terminal(folder, kFonts[1], colours, {text});
      ASSERT_FALSE(t.screen.empty());
      // the ink's columns, witnessed on the screen's own pixels
      const GreyImage grey = grey_of(t.width, t.height, t.screen);
      const std::uint8_t ground = grey.pixels.front();
      int ink_left = t.width, ink_right = 0;
      for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
          if (std::abs(grey.pixels[static_cast<std::size_t>(y) * t.width + x] - ground) > 40) {
            ink_left = std::min(ink_left, x);
            ink_right = std::max(ink_right, x + 1);
          }
      ASSERT_LT(ink_left, ink_right);
      const auto screen = std::make_shared<const RgbaImage>(RgbaImage{t.width, t.height, std::move(t.screen)});
      const RgbaImage enlarged{2 * t.width, 2 * t.height, std::move(t.enlarged)};
      auto read = recognition->recognize(enlarged, {{"en-US"}, {}, screen});
      ASSERT_TRUE(read.ok()) << read.error().message;
      ASSERT_EQ(read->size(), 1u);
      EXPECT_EQ(read->front().candidates.front().text, text);
      const NormalizedBox& box = read->front().box;
      EXPECT_EQ(static_cast<int>(std::lround(box.x * t.width)), ink_left);
      EXPECT_EQ(static_cast<int>(std::lround((box.x + box.width) * t.width)), ink_right);
    }
  }
}

}  // namespace
}  // namespace kiv::text_recognition
