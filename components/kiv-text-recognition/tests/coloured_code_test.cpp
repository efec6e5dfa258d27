// Code at 9 pt on a dark theme, keywords in magenta and a function's name
// in blue, as an editor draws it with pango, and a tmux status bar of black
// on green under it: every line is read, none dropped as symbols, and the
// bar's words with descenders keep them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "platform_names.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

TEST(ColouredCode, KeywordsAndAStatusBarOnADarkThemeAreRead) {
  // ImageMagick reads the markup's entities once itself: "&amp;amp;" is
  // pango's "&amp;"
  const std::string markup =
      "<span font=\"DejaVu Sans Mono 9\" foreground=\"#abb2bf\">"
      "<span foreground=\"#c678dd\">let</span> ok = (a != b) &amp;amp;&amp;amp; (c == d);\n"
      "<span foreground=\"#c678dd\">const</span> max = 0xff;\n"
      "<span foreground=\"#c678dd\">fn</span> <span foreground=\"#61afef\">parse_args</span>(argv) {\n"
      "<span foreground=\"#c678dd\">if</span> [ -f x ]; <span foreground=\"#c678dd\">then</span> echo \"ok\"; "
      "<span foreground=\"#c678dd\">fi</span>\n"
      "<span background=\"#00cd00\" foreground=\"black\"> 0:vim* 1:logs- 2:jupyter  \"query.py\" 14:02          "
      "</span></span>";
  fx::TempFolder folder;
  const std::string small = (folder / "code.png").string();
  const std::string large = (folder / "code-2x.png").string();
  ASSERT_EQ(fx::run_tool({"convert", "-background", "#282c34", "-density", "96", "pango:" + markup, "-bordercolor",
                          "#282c34", "-border", "20", "-depth", "8", small})
                .exit_code,
            0);
  const auto size = fx::run_tool({"identify", "-format", "%w %h", small});
  std::istringstream dimensions(size.out);
  int width = 0, height = 0;
  dimensions >> width >> height;
  ASSERT_GT(width, 0);
  ASSERT_EQ(fx::run_tool({"convert", small, "-filter", "Triangle", "-resize", "200%", "-depth", "8", large}).exit_code,
            0);
  const auto screen = std::make_shared<const RgbaImage>(RgbaImage{width, height, fx::rgba_of_png(small)});
  auto read = make_tesseract_recognition()->recognize(RgbaImage{2 * width, 2 * height, fx::rgba_of_png(large)},
                                                      {{"en-US"}, {}, screen});
  ASSERT_TRUE(read.ok()) << read.error().message;
  std::vector<std::string> texts;
  for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
  for (const std::string line : {"let ok = (a != b) && (c == d);", "const max = 0xff;", "fn parse_args(argv) {",
                                 "if [ -f x ]; then echo \"ok\"; fi"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line << " in "
                                                                         << ::testing::PrintToString(texts);
  // the bar's words, in whichever of its pieces
  std::vector<std::string> words;
  for (const std::string& text : texts) {
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
  }
  for (const std::string word : {"0:vim*", "1:logs-", "2:jupyter", "\"query.py\"", "14:02"})
    EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word << " in "
                                                                         << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace kiv::text_recognition
