// Code at 9 pt on a dark theme, keywords in magenta and a function's name
// in blue, as an editor draws it with pango, and a tmux status bar of black
// on green under it: every line is read, none dropped as symbols, and the
// bar's words with descenders keep them; keywords and comments in inks
// far fainter than the code's, and underscores drawn faint, are read.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"

namespace kiv::text_recognition {
namespace {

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
  const std::vector<std::string> texts = read_pango_enlarged_twice(markup, "#282c34");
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

// Keywords and comments a third as far from a dark ground as the code's
// own ink: each word's thin glyphs are as dark as its boldest, the first
// letters of "def" and "return" and a comment's slashes too.
TEST(ColouredCode, FaintKeywordsAndCommentsAreReadWhole) {
  const std::string pink = "<span foreground=\"#f92672\">";
  const std::string grey = "<span foreground=\"#75715e\">";
  const std::string markup =
      "<span font=\"DejaVu Sans Mono 11\" foreground=\"#f8f8f2\">" + pink +
      "def</span> load_config(path, retries=3):\n    " + pink + "if not</span> os.path.exists(path):\n        " +
      pink + "raise</span> FileNotFoundError\n    data = json.loads(text)  " + grey +
      "# parse once</span>\n    " + pink + "return</span> {k: v " + pink + "for</span> k, v " + pink +
      "in</span> data.items()}\ntotal = 42  " + grey + "// mask and offset</span></span>";
  const std::vector<std::string> texts = read_pango_enlarged_twice(markup, "#272822");
  for (const std::string line : {"def load_config(path, retries=3):", "if not os.path.exists(path):",
                                 "raise FileNotFoundError", "data = json.loads(text) # parse once",
                                 "return {k: v for k, v in data.items()}", "total = 42 // mask and offset"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line << " in "
                                                                         << ::testing::PrintToString(texts);
}

// An underscore drawn faint across two rows between two words is read, in
// any theme; an underline under two words is no underscore.
TEST(ColouredCode, FaintUnderscoresAreReadAndUnderlinesAreNot) {
  struct Theme {
    const char* ground;
    const char* ink;
    const char* font;
  };
  for (const Theme& theme : {Theme{"#ffffff", "#24292e", "DejaVu Sans Mono 11"},
                             Theme{"#fdf6e3", "#657b83", "DejaVu Sans Mono 11"},
                             Theme{"#2e3440", "#d8dee9", "DejaVu Sans Mono 11"},
                             Theme{"#282c34", "#abb2bf", "DejaVu Sans Mono 9"}}) {
    SCOPED_TRACE(std::string(theme.font) + " on " + theme.ground);
    const std::vector<std::string> texts =
        read_pango_enlarged_twice(std::string("<span font=\"") + theme.font + "\" foreground=\"" + theme.ink +
                        "\">def load_config(path, retries=3):\nfn parse_args(argv) {\nsee <u>load config</u> now</span>",
                    theme.ground);
    for (const std::string line : {"def load_config(path, retries=3):", "fn parse_args(argv) {", "see load config now"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line << " in "
                                                                           << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
