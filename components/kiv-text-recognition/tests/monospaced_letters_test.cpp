// An outline monospaced font's look-alikes told by their smoothed ink: a
// "c" read "e" ("wc -l" read "we -l"), open on its right; a zero read "©",
// a dot in its counter; an "l" read "I", a flat serif on top and a tail on
// the right, or read "1", a flat serif over a foot both ways; a closing bracket read "J", below the baseline; "&&" read
// "&", over two cells; dark on light and light on dark. A proportional
// font's smoothed "e", whose thin bar may fade, stays an "e".

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "glyphs/glyph_marks.hpp"
#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "platform_names.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

// `rows` drawn in the font file `font` at `size` pixels, read as a screen
// read reads them (enlarged twice, the screen beside); the lines read.
std::vector<std::string> read_rows(const std::string& font, int size, const std::vector<std::string>& rows,
                                   const std::string& ink = "black", const std::string& ground = "white") {
  fx::TempFolder folder;
  const std::string small = (folder / "rows.png").string();
  const std::string large = (folder / "rows-2x.png").string();
  const int height = 10 + 2 * size * static_cast<int>(rows.size());
  std::vector<std::string> args{"convert", "-size", "640x" + std::to_string(height), "xc:" + ground, "-font", font,
                                "-pointsize", std::to_string(size), "-fill", ink};
  for (std::size_t i = 0; i < rows.size(); ++i)
    args.insert(args.end(), {"-annotate", "+10+" + std::to_string(8 + size + 2 * size * static_cast<int>(i)), rows[i]});
  args.insert(args.end(), {"-depth", "8", small});
  if (fx::run_tool(args).exit_code != 0 ||
      fx::run_tool({"convert", small, "-filter", "Triangle", "-resize", "200%", "-depth", "8", large}).exit_code != 0)
    return {};
  const auto screen = std::make_shared<const RgbaImage>(RgbaImage{640, height, fx::rgba_of_png(small)});
  auto read = make_tesseract_recognition()->recognize(RgbaImage{1280, 2 * height, fx::rgba_of_png(large)},
                                                      {{"en-US"}, {}, screen});
  std::vector<std::string> texts;
  if (read.ok())
    for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
  return texts;
}

TEST(MonospacedLetters, AMonospacedFontsLookAlikesAreToldByTheirInk) {
  const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  struct Case {
    const char* name;
    int size;
    std::vector<std::string> rows;
  } const cases[] = {
      // read "we"
      {"a c, open on its right", 12, {"$ grep -l TODO lib/*.c | wc -l", "cat notes | wc -c > count"}},
      {"a c at 13 px", 13, {"$ grep -l TODO lib/*.c | wc -l", "cat notes | wc -c > count"}},
      {"a c at 15 px", 15, {"$ grep -l TODO lib/*.c | wc -l", "cat notes | wc -c > count"}},
      // read "©"
      {"a zero, a dot in its counter", 15, {"OK: 0 jobs, 1 left"}},
      // read "In"
      {"an l, a flat serif on top and a tail on the right", 12, {"mask = 0x4f0; ln -s /lib"}},
      // read "[Jint"
      {"a closing bracket, below the baseline", 12, {"func merge(a []int) []int {", "var out = make([]int, 0)"}},
      // read "&"
      {"two ampersands over two cells", 12, {"for i < mid && j < len(a) {", "test -f out && echo done"}},
      {"a J stays a J", 12, {"JOBS=4 java -jar Jenkins.jar", "Jint := JSON(j) // Jim"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_rows(font, c.size, c.rows), c.rows) << c.name;
    // a dark theme's
    EXPECT_EQ(read_rows(font, c.size, c.rows, "#abb2bf", "#23272e"), c.rows) << c.name << ", light on dark";
  }
}

// An "l" drawn with a flat serif over a foot both ways (Liberation Mono's,
// Noto Mono's) read "1": the one's flag slants down to its tip, a bold or
// large one's deep block of a flag stays a one, and so does a one beside a
// digit or on a line whose words are off the grid (a small proportional
// font's one may draw its flag flat).
TEST(MonospacedLetters, AFlatToppedLOverAFootIsNoOne) {
  const std::vector<std::string> letters = {"x 10 12 ls -l 2040 ll lib"};
  const std::vector<std::string> ones = {"x 10 12 21 31 2041 11"};
  // a proportional font's digits step evenly, its spaces off their grid
  const std::vector<std::string> dates = {"11 Sep 2011 11:14 110 1 111"};
  struct Case {
    const char* font;
    int size;
    const std::vector<std::string>& rows;
  } const cases[] = {
      {"/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf", 11, letters},
      {"/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf", 15, letters},
      {"/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf", 13, letters},
      {"/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf", 11, ones},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 15, ones},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 13, ones},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 11, dates},
      {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 13, dates},
  };
  for (const Case& c : cases) EXPECT_EQ(read_rows(c.font, c.size, c.rows), c.rows) << c.font << " " << c.size;
}

// DejaVu Sans Mono's zero at 11 pt as read (enlarged twice, smoothed ink at
// half its darkness): an oval with a dot; without the dot an "O".
TEST(MonospacedLetters, AZerosDotIsInItsCounter) {
  const std::vector<std::string> zero = {
      "....######....", "...########...", "..##########..", "..###....####.", ".###......###.", ".###......####",
      "####.......###", "####.......###", "###........###", "###........###", "###...##...###", "###...###..###",
      "###...###..###", "###...##...###", "###........###", "###........###", "####.......###", "####.......###",
      ".###......####", ".###......###.", "..###....####.", "..##########..", "...########...", "....######...."};
  const auto glyph_of = [](const std::vector<std::string>& rows) {
    Glyph glyph{0, 0, static_cast<int>(rows.front().size()), static_cast<int>(rows.size()), false, {}};
    for (const std::string& row : rows)
      for (char c : row) glyph.ink.push_back(c == '#');
    return glyph;
  };
  std::vector<std::string> oval = zero;
  for (std::string& row : oval)
    for (std::size_t x = 4; x < 10; ++x) row[x] = '.';
  oval.front() = zero.front();
  oval.back() = zero.back();
  std::vector<std::string> big_mark = zero;  // an "@"'s letter, wider than a dot
  for (int y = 9; y < 15; ++y) big_mark[static_cast<std::size_t>(y)] = "###.#######.###";
  for (std::string& row : big_mark) row.resize(14, '.');
  EXPECT_TRUE(dotted_zero(glyph_of(zero)));
  EXPECT_FALSE(dotted_zero(glyph_of(oval)));
  EXPECT_FALSE(dotted_zero(glyph_of(big_mark)));
}

// A smoothed font's dollar stays a dollar and its S an S, in the fonts
// whose dollar's stem standing above and below the S tells it where it
// fades inside (zenity's "NT$ 350", read "NTS 350", is the end-to-end case).
TEST(MonospacedLetters, ASmoothedDollarIsADollarAndAnSStaysAnS) {
  const std::vector<std::string> rows = {"Price: NT$ 350 or US$ 12", "Save Settings: SSH Status USB S3"};
  for (const char* font : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"})
    for (const int size : {13, 15}) EXPECT_EQ(read_rows(font, size, rows), rows) << font << " at " << size;
}

TEST(MonospacedLetters, AProportionalFontsEStaysAnE) {
  const std::vector<std::string> rows = {
      "Known issue: the print preview may show the last page of a document twice."};
  EXPECT_EQ(read_rows("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13, rows), rows);
}

}  // namespace
}  // namespace kiv::text_recognition
