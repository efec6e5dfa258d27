// A frame drawn round a line's words (a button's rounded outline, the box
// round a message) is no part of the line: the engine read the framed
// words as one blob, nothing at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "line_boxes.hpp"
#include "lines/line_frames.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::drawn;

std::vector<std::string> rows_of(const GreyImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) row += image.pixels[static_cast<std::size_t>(y) * image.width + x] < 128 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(LineFrames, AFrameRoundAWordBecomesPaperAndGlyphsAndButtonsStay) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<std::string> expected;
  } const cases[] = {
      {"a rounded outline round two glyphs",
       {"..##########..", ".#..........#.", "#..##...#.#..#", "#..#....#.#..#", "#..##....#...#", ".#..........#.",
        "..##########.."},
       {"..............", "..............", "...##...#.#...", "...#....#.#...", "...##....#....", "..............",
        ".............."}},
      {"a box open on its right, a window's edge cut off",
       {"##############", "#.............", "#..##...#.#...", "#..#....#.#...", "#..##....#....", "#.............",
        "##############"},
       {"..............", "..............", "...##...#.#...", "...#....#.#...", "...##....#....", "..............",
        ".............."}},
      {"a glyph closing round its strokes is no frame",
       {"#######", "#.....#", "#.#.#.#", "#.....#", "#.###.#", "#.....#", "#######"},
       {"#######", "#.....#", "#.#.#.#", "#.....#", "#.###.#", "#.....#", "#######"}},
      {"buttons joined by their bar hold their signs apart",
       {"##############", "#...#....#...#", "#.#.#.##.#.#.#", "#...#....#...#", "#.#.#.##.#.#.#", "#...#....#...#",
        "##############"},
       {"##############", "#...#....#...#", "#.#.#.##.#.#.#", "#...#....#...#", "#.#.#.##.#.#.#", "#...#....#...#",
        "##############"}},
      {"a frame round specks far lower than itself",
       {"##############", "#............#", "#............#", "#..#...#...#.#", "#............#", "#............#",
        "#............#", "##############"},
       {"##############", "#............#", "#............#", "#..#...#...#.#", "#............#", "#............#",
        "#............#", "##############"}},
  };
  for (const auto& c : cases) {
    GreyImage picture = drawn(c.rows);
    paint_frames_as_paper(picture);
    EXPECT_EQ(rows_of(picture), c.expected) << c.name;
  }
}

TEST(LineFrames, ABoldDialogsFramedMessageAndRoundedButtonAreRead) {
  // A message dialog on the bare black root: its text in a box with a
  // stippled bar, and a button drawn as a rounded outline round its word.
  namespace fx = kiv::text_fixtures;
  fx::TempFolder folder;
  const auto path = folder / "dialog.png";
  // the bar stippled black on white, every other pixel
  std::string stipple;
  for (int y = 23; y < 60; ++y)
    for (int x = 23; x < 32; ++x)
      if ((x + y) % 2 == 0) stipple += "point " + std::to_string(x) + "," + std::to_string(y) + " ";
  ASSERT_EQ(fx::run_tool({"convert", "-size", "240x140", "xc:black", "-fill", "white", "-draw", "rectangle 20,20 190,108",
                          "-fill", "none", "-stroke", "black", "-draw", "rectangle 22,22 186,60", "-fill", "black",
                          "-stroke", "none", "-draw", stipple, "-font", "DejaVu-Sans-Bold",
                          "-pointsize", "18", "-annotate", "+38+50", "HELLO KIV", "-fill", "none", "-stroke", "black",
                          "-draw", "roundrectangle 24,66 135,102 17,17", "-stroke", "none", "-fill", "black",
                          "-annotate", "+33+91", "Continue", "-depth", "8", path.string()})
                .exit_code,
            0);
  auto read = read_enlarged_twice(path, 240, 140);
  ASSERT_TRUE(read.ok()) << read.error().message;
  std::vector<std::string> texts;
  for (const auto& line : *read) texts.push_back(line.candidates.front().text);
  for (const char* wanted : {"HELLO KIV", "Continue"})
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), wanted) != texts.end()) << wanted << " in "
                                                                              << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace kiv::text_recognition
