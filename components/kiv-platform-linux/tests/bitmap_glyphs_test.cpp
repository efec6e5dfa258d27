// Glyphs of X bitmap fonts (a terminal's fixed font, xmessage's font) that
// the engine reads as their look-alikes, told apart by their ink. Each is
// drawn as the font draws it, enlarged twice as a line is for recognition.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_glyphs.hpp"
#include "line_boxes.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using test_boxes::drawn;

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

TEST(BitmapGlyphs, AGlyphReadAsItsLookAlikeIsReadByItsInk) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    char read;
    char meant;  // 0: the reading stands
  } const cases[] = {
      {"a terminal's colon, two small diamonds", {".#.", "###", ".#.", "...", "...", ".#.", "###", ".#."}, 't', ':'},
      {"xmessage's colon, two squares", {"##", "##", "..", "..", "##", "##"}, '3', ':'},
      {"a colon read as one", {".#.", "###", ".#.", "...", "...", ".#.", "###", ".#."}, ':', 0},
      {"a semicolon: its lower piece is a comma",
       {".#.", "###", ".#.", "...", "...", ".##", ".#.", "#.."}, 'z', 0},
      {"an equals sign", {"#####", ".....", ".....", "#####"}, 'z', 0},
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
      {"an I, serifs on both sides",
       {"###", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}, '1', 0},
  };
  for (const Case& c : cases) {
    const GreyImage picture = doubled(c.rows);
    EXPECT_EQ(look_alike(whole(picture), LineBox{0, 2, picture.width, picture.height - 2}, c.read), c.meant) << c.name;
  }
}

// A one with its flag and foot read "l" beside capitals and digits is a one
// in smooth ink ("Ql" for "Q1"); a terminal's "l" has a flag and a foot too
// and stays, as does an "l" in a word with other small letters.
TEST(BitmapGlyphs, AnLBesideCapitalsIsAOneOnlyInSmoothInk) {
  const std::vector<std::string> footed = {"..#..", ".##..", "#.#..", "..#..", "..#..",
                                           "..#..", "..#..", "..#..", "..#..", "#####"};
  const std::vector<std::string> terminal_l = {"##.", ".#.", ".#.", ".#.", ".#.",
                                               ".#.", ".#.", ".#.", ".#.", "###"};
  // Drawn once, not enlarged: its pixels do not come in blocks of two.
  std::vector<std::string> smooth_rows;
  for (const std::string& row : footed) smooth_rows.push_back(".." + row + "..");
  const GreyImage smooth = drawn(smooth_rows);
  const GreyImage crisp_l = doubled(terminal_l);
  struct Case {
    const char* name;
    const GreyImage& picture;
    const char* word;
    char meant;
  } const cases[] = {
      {"a smooth one beside a capital", smooth, "Ql", '1'},
      {"a smooth one in a word of small letters", smooth, "also", 0},
      {"a terminal's l beside a capital", crisp_l, "Ql", 0},
      {"a terminal's l beside digits", crisp_l, "20l", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(look_alike_in_word(whole(c.picture), LineBox{0, 0, c.picture.width, c.picture.height}, 'l', c.word),
              c.meant)
        << c.name;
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
  EXPECT_EQ(look_alike(whole(em), LineBox{2, 2, 14, 14}, 'n'), 'm');
  EXPECT_EQ(look_alike(LinePixels{em, 1, 0, LineBox{0, 0, em.width, em.height}}, LineBox{2, 2, 14, 14}, 'n'), 0);
  em.pixels[static_cast<std::size_t>(5) * em.width + 7] = 200;  // a grey edge within the middle stem
  EXPECT_EQ(look_alike(whole(em), LineBox{2, 2, 14, 14}, 'n'), 0);
  // The tail of a glyph of the row above, beside the c of this line's
  // "src": another line's ink, which would close the c's right side.
  const GreyImage rows = doubled({"....##..", "....##..", "........", ".###....", "#...#...", "#.......",
                                  "#.......", "#...#...", ".###...."});
  EXPECT_EQ(look_alike(LinePixels{rows, 0, 0, LineBox{0, 8, rows.width, rows.height}}, LineBox{2, 8, 12, 20}, 'o'), 'c');
  EXPECT_EQ(look_alike(whole(rows), LineBox{2, 8, 12, 20}, 'o'), 0);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
