// An outline monospaced font's "c" read "e" ("wc -l" read "we -l") is a
// "c" by its ink, open on its right, in any ink; a proportional font's
// smoothed "e", whose thin bar may fade, stays an "e".

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "platform_names.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

// `rows` drawn in the font file `font` at `size` pixels, read as a screen
// read reads them (enlarged twice, the screen beside); the lines read.
std::vector<std::string> read_rows(const std::string& font, int size, const std::vector<std::string>& rows) {
  fx::TempFolder folder;
  const std::string small = (folder / "rows.png").string();
  const std::string large = (folder / "rows-2x.png").string();
  const int height = 10 + 2 * size * static_cast<int>(rows.size());
  std::vector<std::string> args{"convert", "-size", "640x" + std::to_string(height), "xc:white", "-font", font,
                                "-pointsize", std::to_string(size), "-fill", "black"};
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

TEST(MonospacedLetters, AMonospacedFontsOpenLetterIsAC) {
  const std::vector<std::string> rows = {"$ grep -l TODO lib/*.c | wc -l", "cat notes | wc -c > count"};
  for (const char* font : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}) {
    for (const int size : {12, 13, 15}) EXPECT_EQ(read_rows(font, size, rows), rows) << font << " at " << size;
  }
}

TEST(MonospacedLetters, AProportionalFontsEStaysAnE) {
  const std::vector<std::string> rows = {
      "Known issue: the print preview may show the last page of a document twice."};
  EXPECT_EQ(read_rows("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13, rows), rows);
}

}  // namespace
}  // namespace kiv::text_recognition
