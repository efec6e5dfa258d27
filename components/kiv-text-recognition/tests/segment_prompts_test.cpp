// A prompt of coloured segments filling a terminal's row (dark on yellow,
// white on blue, dark on green, each ending in an arrow of its ground) on a
// dark terminal, in a smoothed monospaced font: each segment is read on its
// own ground, and the command typed after them with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

struct Segment {
  const char* text;
  const char* ink;
  const char* ground;
};

// The words of `text`, split at spaces.
std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(SegmentPrompts, EachSegmentIsReadOnItsOwnGround) {
  const std::vector<std::vector<Segment>> prompts = {
      {{"dana@tide", "#1c1c1c", "#cdcd00"}, {"~/src/kiln", "white", "#0000ee"}, {"main +2", "#1c1c1c", "#00cd00"}},
      {{"ops@gw4", "black", "#ffaf00"}, {"/etc/nginx", "#e0e0e0", "#005faf"}, {"dev", "black", "#5fd700"}},
  };
  const char* command = "lsblk -f";
  constexpr int kWidth = 640, kHeight = 60, kRowTop = 20, kRowHigh = 19, kCell = 9, kSize = 15;
  for (const auto& prompt : prompts) {
    SCOPED_TRACE(prompt.front().text);
    fx::TempFolder folder;
    const std::string small = (folder / "prompt.png").string();
    std::vector<std::string> args{"convert", "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                  "xc:#1c1c1c", "-font", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                  "-pointsize", std::to_string(kSize)};
    // the box drawing a two-line prompt starts with, just left of the first segment
    args.insert(args.end(), {"-fill", "#d0d0d0", "-annotate", "+10+" + std::to_string(kRowTop + 14), "\u256d\u2500"});
    int x = 10 + 2 * kCell;
    const std::string top = std::to_string(kRowTop), bottom = std::to_string(kRowTop + kRowHigh - 1);
    const std::string baseline = std::to_string(kRowTop + 14);
    for (std::size_t i = 0; i < prompt.size(); ++i) {
      const Segment& s = prompt[i];
      const int width = kCell * static_cast<int>(std::string(s.text).size() + 2);
      const std::string left = std::to_string(x), right = std::to_string(x + width - 1);
      const std::string arrow_right = std::to_string(x + width + kCell - 1);
      // the segment, then its arrow, a glyph of its ground's colour on the
      // next one's ground
      const char* next = i + 1 < prompt.size() ? prompt[i + 1].ground : "#1c1c1c";
      args.insert(args.end(), {"-fill", s.ground, "-draw", "rectangle " + left + "," + top + " " + right + "," + bottom,
                               "-fill", next, "-draw",
                               "rectangle " + std::to_string(x + width) + "," + top + " " + arrow_right + "," + bottom,
                               "-fill", s.ink, "-annotate", "+" + std::to_string(x + kCell) + "+" + baseline, s.text,
                               "-fill", s.ground, "-annotate", "+" + std::to_string(x + width) + "+" + baseline,
                               "\u25b6"});
      x += width + kCell;
    }
    args.insert(args.end(), {"-fill", "#d0d0d0", "-annotate", "+" + std::to_string(x + kCell) + "+" + baseline,
                             command, "-depth", "8", small});
    ASSERT_EQ(fx::run_tool(args).exit_code, 0);
    auto read = read_enlarged_twice(small, kWidth, kHeight);
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::vector<std::string> found;
    for (const TextObservation& line : *read)
      for (const std::string& word : words_of(line.candidates.front().text)) found.push_back(word);
    std::vector<std::string> wanted;
    for (const Segment& s : prompt)
      for (const std::string& word : words_of(s.text)) wanted.push_back(word);
    for (const std::string& word : words_of(command)) wanted.push_back(word);
    for (const std::string& word : wanted)
      EXPECT_NE(std::find(found.begin(), found.end(), word), found.end()) << word << " in " << ::testing::PrintToString(found);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
