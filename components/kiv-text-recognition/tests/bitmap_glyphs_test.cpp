// Glyphs of X bitmap fonts (a terminal's fixed font, xmessage's font) that
// the engine reads as their look-alikes, told apart by their ink. Each is
// drawn as the font draws it, enlarged twice as a line is for recognition.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glyphs/bitmap_glyphs.hpp"
#include "line_boxes.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::drawn;
namespace fx = kiv::text_fixtures;

// `rows` enlarged twice each way, with two columns and rows of paper round
// them.
GreyImage doubled(const std::vector<std::string>& rows) {
  const std::string paper(2 * rows.front().size() + 4, '.');
  std::vector<std::string> out{paper, paper};
  for (const std::string& row : rows) {
    std::string wide = "..";
    for (char c : row) wide += std::string(2, c);
    wide += "..";
    out.push_back(wide);
    out.push_back(wide);
  }
  out.push_back(paper);
  out.push_back(paper);
  return drawn(out);
}

// A line's picture whose box is the whole of it, cut at even pixels.
LinePixels whole(const GreyImage& picture) { return LinePixels{picture, 0, 0, LineBox{0, 0, picture.width, picture.height}}; }

// The picture of a small letter in its line, whose box reaches as high
// again above it (the capitals' and ascenders' rows, paper here), as the
// engine measured it: its baseline under the letter, the letter's height
// its small letters'.
LinePixels in_line(const GreyImage& picture) {
  const int baseline = picture.height - 2;
  return LinePixels{picture, 0, 0, LineBox{0, -picture.height, picture.width, picture.height},
                    Baseline{0, baseline, picture.width, baseline}, picture.height - 4};
}

TEST(BitmapGlyphs, AGlyphReadAsItsLookAlikeIsReadByItsInk) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    char read;
    char meant;  // 0: the reading stands
  } const cases[] = {
      {"a terminal's colon, two small diamonds", {".#.", "###", ".#.", "...", "...", ".#.", "###", ".#."}, 't', ':'},
      {"xmessage's colon, two squares", {"##", "##", "..", "..", "##", "##"}, '3', ':'},
      {"a colon read as an i", {"##", "##", "..", "..", "##", "##"}, 'i', ':'},
      {"a colon read as one", {".#.", "###", ".#.", "...", "...", ".#.", "###", ".#."}, ':', 0},
      {"a semicolon: its lower piece is a comma",
       {".#.", "###", ".#.", "...", "...", ".##", ".#.", "#.."}, 'z', ';'},
      {"an equals sign", {"#####", ".....", ".....", "#####"}, 'z', '='},
      {"an equals sign read as one", {"#####", ".....", ".....", "#####"}, '=', 0},
      {"the 12x24 font's equals sign, its bars two pixels thick",
       {"###########", "###########", "...........", "...........", "...........", "...........",
        "###########", "###########"},
       't', '='},
      {"an i: a dot over a stem", {".#.", "...", "##.", ".#.", ".#.", ".#.", "###"}, 'i', 0},
      {"xmessage's m, its middle stem joined to its arches",
       {"##.##.", "######", "######", "##..##", "##..##", "##..##"}, 'n', 'm'},
      {"xmessage's n", {"#####.", "##..##", "##..##", "##..##", "##..##", "##..##"}, 'n', 0},
      {"a terminal's m, three stems", {"##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#...#"}, 'n', 'm'},
      {"a terminal's n", {"#.##.", "##..#", "#...#", "#...#", "#...#", "#...#"}, 'n', 0},
      {"a terminal's w", {"#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}, 'u', 'w'},
      {"a terminal's u", {"#...#", "#...#", "#...#", "#...#", "#..##", ".##.#"}, 'u', 0},
      {"xmessage's w, its middle joined to its sides above its feet",
       {"##..##", "##..##", "##..##", "######", "######", ".#..#."}, 'u', 'w'},
      {"xmessage's u", {"##..##", "##..##", "##..##", "##..##", "##..##", ".#####"}, 'u', 0},
      {"a terminal's c, open on its right", {".###.", "#...#", "#....", "#....", "#...#", ".###."}, 'o', 'c'},
      {"a terminal's o", {".###.", "#...#", "#...#", "#...#", "#...#", ".###."}, 'o', 0},
      {"an e: its bar closes the right side", {".###.", "#...#", "#####", "#....", "#...#", ".###."}, 'o', 0},
      {"a terminal's c read as an e", {".###.", "#...#", "#....", "#....", "#...#", ".###."}, 'e', 'c'},
      {"a terminal's e", {".###.", "#...#", "#####", "#....", "#...#", ".###."}, 'e', 0},
      {"a terminal's slash",
       {".....#", ".....#", "....#.", "....#.", "...#..", "..#...", "..#...", ".#....", ".#...."}, 'f', '/'},
      {"a terminal's f", {"..##.", ".#..#", ".#...", ".#...", "####.", ".#...", ".#...", ".#...", ".#..."}, 'f', 0},
      {"a terminal's one read as an l",
       {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}, 'l', '1'},
      {"a terminal's l", {"##.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}, 'l', 0},
      {"the 12x24 font's l, its serif a row below its top",
       {"..##..", "####..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..",
        "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "######"},
       'l', 0},
      {"an outline font's l, a bare bar", {"##", "##", "##", "##", "##", "##", "##", "##", "##", "##"}, 'l', 0},
      {"a terminal's l, a flat serif on top",
       {"##.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}, '1', 'l'},
      {"a terminal's one, its flag below its top",
       {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}, '1', 0},
      {"the 10x20 font's dollar, its stem across an S",
       {"...##...", ".######.", "##.##.##", "##.##...", "##.##...", "##.##...", ".######.", "...##.##",
        "...##.##", "...##.##", "##.##.##", ".######.", "...##..."},
       'S', '$'},
      {"the 10x20 font's S", {".####.", "##..##", "##....", "##....", ".##...", "..###.", "....##", "....##",
                              "##..##", ".####."}, 'S', 0},
      {"an I, serifs on both sides",
       {"###", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}, '1', 'I'},
  };
  for (const Case& c : cases) {
    const GreyImage picture = doubled(c.rows);
    // a small letter's line has room above it; an upright glyph fills its own
    const bool small_letter = std::string_view("nuoe").find(c.read) != std::string_view::npos;
    EXPECT_EQ(look_alike(small_letter ? in_line(picture) : whole(picture),
                         LineBox{0, 2, picture.width, picture.height - 2}, c.read),
              c.meant)
        << c.name;
  }
}

// A one's flag and foot read "l" are a one in crisp and in smooth ink, in
// any word; an "l" whose serif and foot a terminal font draws stays, in
// any word too.
TEST(BitmapGlyphs, AnLIsAOneOnlyWhereItsOwnInkShowsAFlag) {
  const std::vector<std::string> footed = {"..#..", ".##..", "#.#..", "..#..", "..#..",
                                           "..#..", "..#..", "..#..", "..#..", "#####"};
  const std::vector<std::string> terminal_l = {"##.", ".#.", ".#.", ".#.", ".#.",
                                               ".#.", ".#.", ".#.", ".#.", "###"};
  // Drawn once, not enlarged: its pixels do not come in blocks of two.
  const auto once = [](const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const std::string& row : rows) out.push_back(".." + row + "..");
    return drawn(out);
  };
  const GreyImage smooth_one = once(footed);
  const GreyImage smooth_l = once(terminal_l);
  // a sans font's small one as a screen shows it: a flag thicker than its
  // stem, its tip not apart
  std::vector<std::string> sans_rows = {"..######.....", "########.....", "########.....", "########....."};
  for (int i = 0; i < 16; ++i) sans_rows.push_back(".....###.....");
  for (const char* foot : {"....#####....", ".##########..", "#############", "#############"}) sans_rows.push_back(foot);
  const GreyImage sans_one = once(sans_rows);
  const GreyImage crisp_one = doubled(footed);
  const GreyImage crisp_l = doubled(terminal_l);
  struct Case {
    const char* name;
    const GreyImage& picture;
    char meant;
  } const cases[] = {
      {"a smooth one", smooth_one, '1'},
      {"a terminal's one", crisp_one, '1'},
      {"a smooth l with a serif and a foot", smooth_l, 0},
      {"a terminal's l", crisp_l, 0},
      {"a sans font's one, its flag thick", sans_one, '1'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(look_alike(whole(c.picture), LineBox{0, 0, c.picture.width, c.picture.height}, 'l'), c.meant)
        << c.name;
  }
}

// The 10x20 font's asterisk, above the baseline, read "#": its arms and the
// bar across its middle, mirrored both ways; a "#", a "+" and an "x" read
// so stay.
TEST(BitmapGlyphs, AnAsteriskReadAsAHashIsAnAsterisk) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    char meant;
  } const cases[] = {
      {"the 10x20 font's asterisk", {"##..##", ".####.", "######", ".####.", "##..##"}, '*'},
      {"a hash", {".#.#.", "#####", ".#.#.", "#####", ".#.#."}, 0},
      {"a plus", {"..#..", "..#..", "#####", "..#..", "..#.."}, 0},
      {"an x", {"#...#", ".#.#.", "..#..", ".#.#.", "#...#"}, 0},
  };
  for (const Case& c : cases) {
    // the glyph in the middle of a line whose baseline lies below it
    std::vector<std::string> rows(4, std::string(c.rows.front().size(), '.'));
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    rows.insert(rows.end(), 4, std::string(c.rows.front().size(), '.'));
    const GreyImage picture = doubled(rows);
    const int baseline = picture.height - 2;
    const LinePixels pixels{picture, 0, 0, LineBox{0, 0, picture.width, picture.height},
                            Baseline{0, baseline, picture.width, baseline}, 16};
    EXPECT_EQ(look_alike(pixels, LineBox{2, 10, picture.width - 2, 20}, '#'), c.meant) << c.name;
  }
}

// The 8x13bold font's asterisk, its arms below its bar and a row above the
// baseline, read "x" or "+" (its "a*b" read "axb"); an "x", a "+" and a "w"
// read so stay, and so does the asterisk read "#" this close to the baseline.
TEST(BitmapGlyphs, ALowAsteriskReadAsALetterOrAPlusIsAnAsterisk) {
  const std::vector<std::string> asterisk = {"...#...", "...#...", "#######", "..###..",
                                             "..###..", ".##.##.", ".#...#."};
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    char read;
    char meant;
  } const cases[] = {
      {"the asterisk read x", asterisk, 'x', '*'},
      {"the asterisk read +", asterisk, '+', '*'},
      {"the asterisk read # on the baseline", asterisk, '#', 0},
      {"an x", {"##...##", "##...##", ".##.##.", "..###..", ".##.##.", "##...##", "##...##"}, 'x', 0},
      {"a plus", {"..##..", "..##..", "######", "######", "..##..", "..##..", "......"}, '+', 0},
      {"a w, a bar across above its feet",
       {"##...##", "##...##", "##...##", "##.#.##", "##.#.##", "#######", ".##.##."}, 'x', 0},
  };
  for (const Case& c : cases) {
    // two rows above it, one below it to the baseline, as high as a small
    // letter
    std::vector<std::string> rows(2, std::string(c.rows.front().size(), '.'));
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    rows.push_back(std::string(c.rows.front().size(), '.'));
    const GreyImage picture = doubled(rows);
    const int baseline = picture.height - 2;
    const LinePixels pixels{picture, 0, 0, LineBox{0, 0, picture.width, picture.height},
                            Baseline{0, baseline, picture.width, baseline}, 14};
    EXPECT_EQ(look_alike(pixels, LineBox{2, 6, picture.width - 2, 20}, c.read), c.meant) << c.name;
  }
}

// An opening parenthesis read "C", "{" or "<" (the 10x20 font's in
// "$((a*b))", read "$(Ca*b))"; the 8x13bold font's rounder one read "{",
// "¢" or "€"), and a closing one read "}", ">" or "»", is told by its bow; a
// "C", a "{", a "<" and a ">" read so stay.
TEST(BitmapGlyphs, AParenthesisReadAsAnotherCurveIsAParenthesis) {
  // the 8x13bold font's, its upright middle three rows of eleven
  const std::vector<std::string> bold_opening = {"...##", "..##.", ".##..", ".##..", "##...", "##...",
                                                 "##...", ".##..", ".##..", "..##.", "...##"};
  const std::vector<std::string> bold_closing = {"##...", ".##..", "..##.", "..##.", "...##", "...##",
                                                 "...##", "..##.", "..##.", ".##..", "##..."};
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    char read;
    char meant;
  } const cases[] = {
      {"the 10x20 font's parenthesis",
       {"...##", "..##.", ".##..", ".##..", "##...", "##...", "##...", "##...", "##...", ".##..", ".##..", "..##.",
        "...##"},
       'C', '('},
      {"the 9x15 font's parenthesis read {",
       {"..#", ".#.", ".#.", "#..", "#..", "#..", "#..", "#..", "#..", ".#.", ".#.", "..#"}, '{', '('},
      {"a C", {"..####", ".#....", "#.....", "#.....", "#.....", "#.....", "#.....", ".#....", "..####"}, 'C', 0},
      {"the 9x15 font's less-than sign",
       {"....#", "...#.", "..#..", ".#...", "#....", "#....", ".#...", "..#..", "...#.", "....#"}, '<', 0},
      {"the 7x14 font's brace",
       {"..##", ".#..", ".#..", ".#..", ".#..", ".#..", "#...", ".#..", ".#..", ".#..", ".#..", ".#..", "..##"}, '{', 0},
      {"the 8x13bold font's rounder parenthesis read {", bold_opening, '{', '('},
      {"the 8x13bold font's closing parenthesis read }", bold_closing, '}', ')'},
      {"the 8x13bold font's closing parenthesis read >", bold_closing, '>', ')'},
      {"the 8x13bold font's less-than sign",
       {"....##", "...##.", "..##..", ".##...", "##....", ".##...", "..##..", "...##.", "....##"}, '<', 0},
      {"the 8x13bold font's greater-than sign",
       {"##....", ".##...", "..##..", "...##.", "....##", "...##.", "..##..", ".##...", "##...."}, '>', 0},
      {"the 10x20 font's parenthesis read >", {"##...", ".##..", "..##.", "..##.", "...##", "...##", "...##", "...##",
                                               "...##", "..##.", "..##.", ".##..", "##..."}, '>', ')'},
  };
  for (const Case& c : cases) {
    const GreyImage picture = doubled(c.rows);
    EXPECT_EQ(look_alike(whole(picture), LineBox{0, 2, picture.width, picture.height - 2}, c.read), c.meant) << c.name;
  }
  // read as marks beyond ASCII by a second pack
  struct Beyond {
    const std::vector<std::string>& rows;
    std::string_view read;
    char meant;
  } const beyond[] = {{bold_opening, "¢", '('}, {bold_opening, "€", '('}, {bold_closing, "»", ')'},
                      {bold_opening, "»", 0},   {bold_closing, "¢", 0},   {bold_opening, "é", 0}};
  for (const Beyond& b : beyond) {
    const GreyImage picture = doubled(b.rows);
    EXPECT_EQ(look_alike(whole(picture), LineBox{0, 2, picture.width, picture.height - 2}, b.read), b.meant) << b.read;
  }
}

// The glyph is the ink, over the line's rows, of the run of inked columns
// that starts in the symbol's box: the box the engine gives may be too wide
// (the word's last letter reaching over the space after it), start right of
// the glyph's first column or cover the lower dot of a colon only.
TEST(BitmapGlyphs, TheGlyphIsTheRunOfInkedColumnsStartingInTheBoxOverTheLinesRows) {
  const GreyImage colon = doubled({".#.....#.#", "###....#.#", ".#.....#.#", "........#.", "........#.",
                                   ".#.....#.#", "###....#.#", ".#.....#.#"});
  EXPECT_EQ(look_alike(whole(colon), LineBox{2, 12, 12, 18}, '3'), ':');
  EXPECT_EQ(look_alike(whole(colon), LineBox{10, 2, 14, 18}, '3'), 0);  // paper only
  EXPECT_EQ(look_alike(whole(colon), LineBox{40, 2, 60, 18}, 't'), 0);  // beyond the picture
  const GreyImage ell = doubled({"##.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"});
  EXPECT_EQ(look_alike(whole(ell), LineBox{4, 2, 8, 22}, '1'), 'l');
  // Glyphs that touch make a run wider than a glyph: none is told.
  const GreyImage touching = doubled({"#.##.#.##.#.##.", "##..###..###..#", "#...##...##...#", "#...##...##...#",
                                      "#...##...##...#", "#...##...##...#"});
  EXPECT_EQ(look_alike(whole(touching), LineBox{2, 2, 12, 14}, 'n'), 0);
  // Only crisp ink is told: an "m" whose pixels do not come in blocks at
  // even pixels of the read image (an outline font's, smoothed) stays "n".
  GreyImage em = doubled({"##.##.", "######", "######", "##..##", "##..##", "##..##"});
  EXPECT_EQ(look_alike(in_line(em), LineBox{2, 2, 14, 14}, 'n'), 'm');
  EXPECT_EQ(look_alike(LinePixels{em, 1, 0, in_line(em).line}, LineBox{2, 2, 14, 14}, 'n'), 0);
  em.pixels[static_cast<std::size_t>(5) * em.width + 7] = 200;  // a grey edge within the middle stem
  EXPECT_EQ(look_alike(in_line(em), LineBox{2, 2, 14, 14}, 'n'), 0);
  // The tail of a glyph of the row above, beside the c of this line's
  // "src": another line's ink, which would close the c's right side.
  const GreyImage rows = doubled({"....##..", "....##..", "........", ".###....", "#...#...", "#.......",
                                  "#.......", "#...#...", ".###....", "........", "........", "........"});
  const Baseline under_c{0, 20, rows.width, 20};
  EXPECT_EQ(look_alike(LinePixels{rows, 0, 0, LineBox{0, 8, rows.width, rows.height}, under_c, 12},
                       LineBox{2, 8, 12, 20}, 'o'),
            'c');
  EXPECT_EQ(look_alike(LinePixels{rows, 0, 0, LineBox{0, 0, rows.width, rows.height}, under_c, 12},
                       LineBox{2, 8, 12, 20}, 'o'),
            0);
}

// A terminal's fonts: every X bitmap font size (as xterm -fn draws them)
// and TrueType monospace fonts (xterm -fa 'Liberation Mono' -fs 10).
struct TerminalFont {
  const char* name;
  const char* file;
  int pixels;  // the font's height
  int cell;    // its advance
  bool bitmap;
  bool told = true;  // its look-alikes told; else only never mistold
  bool square_brackets = true;  // its brackets flat bars, not hooks
};
const TerminalFont kTerminalFonts[] = {
    {"fixed", "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz", 13, 6, true},
    {"7x14", "/usr/share/fonts/X11/misc/7x14-ISO8859-1.pcf.gz", 14, 7, true},
    {"8x13bold", "/usr/share/fonts/X11/misc/8x13B-ISO8859-1.pcf.gz", 13, 8, true},
    {"9x15", "/usr/share/fonts/X11/misc/9x15-ISO8859-1.pcf.gz", 15, 9, true},
    {"10x20", "/usr/share/fonts/X11/misc/10x20-ISO8859-1.pcf.gz", 20, 10, true},
    {"12x24", "/usr/share/fonts/X11/misc/12x24.pcf.gz", 24, 12, true, true, false},
    {"Liberation Mono 10", "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf", 13, 8, false},
    // a small one whose flag is a flat serif over a foot, as Liberation
    // Mono's "l" is; a large "l" whose rounded serif slants
    {"DejaVu Sans Mono 9", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 12, 8, false, false},
    {"Liberation Mono Bold 18", "/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf", 24, 15, false, false},
};

// Each of `glyphs` as `font` draws it, black on white, three cells apart,
// enlarged twice as a crop is for recognition; with the box of each
// glyph's cell in it. None when ImageMagick fails.
struct DrawnGlyphs {
  GreyImage picture;
  LineBox line;  // the rows its ink covers
  int baseline = 0;
  std::vector<LineBox> cells;
};
std::optional<DrawnGlyphs> draw_glyphs(const fx::TempFolder& folder, const TerminalFont& font,
                                       const std::string& glyphs) {
  const int step = 3 * font.cell;
  const int width = 2 * step + step * static_cast<int>(glyphs.size());
  const int height = 2 * font.pixels;
  const std::string png = (folder / "glyphs.png").string();
  std::vector<std::string> args{"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:white",
                                "-font", font.file, "-pointsize", std::to_string(font.pixels), "-fill", "black"};
  if (font.bitmap) args.push_back("+antialias");
  DrawnGlyphs out;
  out.baseline = 2 * (font.pixels * 3 / 2);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const int x = step + step * static_cast<int>(i);
    // ImageMagick reads "@" as a file's name, "%" and "\\" as escapes
    const std::string text = glyphs[i] == '@' ? "\\@" : glyphs[i] == '%' ? "%%" : glyphs[i] == '\\' ? "\\\\" : std::string(1, glyphs[i]);
    args.insert(args.end(), {"-annotate", "+" + std::to_string(x) + "+" + std::to_string(font.pixels * 3 / 2), text});
    out.cells.push_back(LineBox{2 * x, 0, 2 * (x + font.cell), 2 * height});
  }
  args.insert(args.end(), {"-filter", "Triangle", "-resize", "200%", "-colorspace", "gray", "-depth", "8",
                           "gray:" + png});
  if (fx::run_tool(args).exit_code != 0) return std::nullopt;
  std::ifstream file(png, std::ios::binary);
  out.picture = GreyImage{2 * width, 2 * height,
                          std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
  if (out.picture.pixels.size() != static_cast<std::size_t>(out.picture.width) * out.picture.height) return std::nullopt;
  out.line = LineBox{0, out.picture.height, out.picture.width, 0};
  for (int y = 0; y < out.picture.height; ++y) {
    for (int x = 0; x < out.picture.width; ++x) {
      if (out.picture.pixels[static_cast<std::size_t>(y) * out.picture.width + x] >= 128) continue;
      out.line.top = std::min(out.line.top, y);
      out.line.bottom = std::max(out.line.bottom, y + 1);
    }
  }
  for (LineBox& cell : out.cells) cell = LineBox{cell.left, out.line.top, cell.right, out.line.bottom};
  return out;
}

// Real glyphs of a terminal's fonts, each read as every printable
// character: a rewrite makes it the character drawn or nothing; the glyphs
// the engine takes for their look-alikes come back as drawn (a colon's
// dots, a one's flag, an "l"'s serif, an equals sign never a colon).
TEST(BitmapGlyphs, EveryTerminalFontsGlyphsAreRewrittenOnlyToWhatTheyAre) {
  std::string drawn_glyphs;
  for (char c = ' ' + 1; c < 0x7F; ++c) drawn_glyphs += c;
  struct Told {
    char drawn;
    const char* reads;  // the engine's readings of it that are mended
    bool bitmap_only;
    bool upright;  // told without the engine's heights
  } const told[] = {
      {':', "tz3", true, true},    {';', ":s", true, true},  {'=', "z:-", true, true}, {'1', "lI|]4", false, true},
      {'l', "1I|", true, true},    {'I', "1l|", false, true}, {'/', "f", true, true},   {'m', "n", true, false},
      {'w', "u", true, false},     {'c', "oe", true, false},  {'.', ",", true, false},
      {']', "1lI|", true, true},   {'[', "1lI|C", true, true},  {'$', "S", true, true},
  };
  fx::TempFolder folder;
  for (const TerminalFont& font : kTerminalFonts) {
    const std::optional<DrawnGlyphs> drawn_font = draw_glyphs(folder, font, drawn_glyphs);
    ASSERT_TRUE(drawn_font) << font.name;
    const GreyImage& picture = drawn_font->picture;
    // the height of an "x", as the engine measures small letters
    const LineBox& x_cell = drawn_font->cells[drawn_glyphs.find('x')];
    int x_top = picture.height;
    for (int y = 0; y < picture.height; ++y)
      for (int x = x_cell.left; x < x_cell.right; ++x)
        if (picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < 128) x_top = std::min(x_top, y);
    const Baseline baseline{0, drawn_font->baseline, picture.width, drawn_font->baseline};
    // with the line's box only, and with the engine's baseline and height
    // of small letters
    for (const LinePixels& pixels : {LinePixels{picture, 0, 0, drawn_font->line, {}, 0},
                                     LinePixels{picture, 0, 0, drawn_font->line, baseline, drawn_font->baseline - x_top}}) {
      const std::string name = std::string(font.name) + (pixels.x_height > 0 ? " (measured)" : "");
      for (std::size_t g = 0; g < drawn_glyphs.size(); ++g) {
        const char shown = drawn_glyphs[g];
        for (char read = ' ' + 1; read < 0x7F; ++read) {
          const char meant = look_alike(pixels, drawn_font->cells[g], read);
          EXPECT_TRUE(meant == 0 || meant == shown)
              << name << ": '" << shown << "' read '" << read << "' made '" << meant << "'";
        }
      }
      // without the engine's heights no small letter or dot is told
      for (const Told& t : told) {
        if (!font.told || (t.bitmap_only && !font.bitmap) || (pixels.x_height == 0 && !t.upright)) continue;
        if (!font.square_brackets && (t.drawn == '[' || t.drawn == ']')) continue;
        const std::size_t g = drawn_glyphs.find(t.drawn);
        for (const char* read = t.reads; *read; ++read)
          EXPECT_EQ(look_alike(pixels, drawn_font->cells[g], *read), t.drawn)
              << name << ": '" << t.drawn << "' read '" << *read << "'";
      }
      // One symbol read over an equals sign and the glyph after it is no
      // glyph.
      const std::size_t equals = drawn_glyphs.find('=');
      const LineBox over{drawn_font->cells[equals].left, drawn_font->line.top, drawn_font->cells[equals + 1].right,
                         drawn_font->line.bottom};
      EXPECT_EQ(look_alike(pixels, over, '1'), 0) << name;
    }
  }
}

}  // namespace
}  // namespace kiv::text_recognition
