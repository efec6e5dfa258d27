// Names that mix small letters and digits ("eth0", "node1", "/dev/sda1"),
// drawn as a toolkit draws a label, each searched exactly as a search for
// it reads the screen (the name among the engine's words): the name reads
// as drawn, never with a letter for its digit; and words whose letters look
// like digits keep their letters.

#include <gtest/gtest.h>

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

// The lines read in `text` drawn in `font` (pango, unhinted, 96 dpi) in
// `ink` on `ground` with 20 px of it around, enlarged twice as a crop of the
// screen is, with `words` among the engine's words.
std::vector<std::string> read_drawn(const std::string& font, const std::string& text, const std::string& ink,
                                    const std::string& ground, const std::vector<std::string>& words) {
  fx::TempFolder folder;
  const auto small = folder / "text.png";
  const auto large = folder / "text-2x.png";
  std::string escaped;
  for (const char c : text) escaped += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
  if (fx::run_tool({"convert", "-background", ground, "-density", "96", "-define", "pango:hinting=none",
                    "pango:<span font='" + font + "' foreground='" + ink + "'>" + escaped + "</span>",
                    "-bordercolor", ground, "-border", "20", "-depth", "8", small.string()})
              .exit_code != 0 ||
      fx::run_tool({"convert", small.string(), "-filter", "Triangle", "-resize", "200%", "-depth", "8",
                    large.string()})
              .exit_code != 0)
    return {"drawing failed"};
  std::istringstream size(fx::run_tool({"identify", "-format", "%w %h", small.string()}).out);
  int width = 0, height = 0;
  size >> width >> height;
  auto original = std::make_shared<const RgbaImage>(RgbaImage{width, height, fx::rgba_of_png(small)});
  const RgbaImage image{2 * width, 2 * height, fx::rgba_of_png(large)};
  auto read = make_tesseract_recognition()->recognize(image, {{"en-US"}, words, original});
  if (!read.ok()) return {"recognition failed: " + read.error().message};
  std::vector<std::string> texts;
  for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
  return texts;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : " | ") + line;
  return out;
}

// Each family with the names a search finds in it. (The others of the
// table are missed in it: read as another line, or taken for noise, never
// rewritten to another character.)
struct Family {
  const char* font;
  std::vector<const char*> names;
};

TEST(NameDigits, EachNameIsFoundExactly) {
  const Family families[] = {
      {"DejaVu Sans 9",
       {"eth0", "vlan0", "tun0", "node0", "node1", "/dev/nvme0n1p2", "file0.txt", "/dev/sda1", "2caa1e0f",
        "4.2.0-rc1", "1.6.39", "3.0.11", "7.88.1"}},
      {"DejaVu Sans Mono 10",
       {"eth0", "vlan0", "node0", "node1", "I219", "file0.txt", "/dev/sda1", "2caa1e0f", "1.6.39", "3.0.11",
        "7.88.1", "budget-2027.ods"}},
      {"Liberation Sans 11",
       {"eth0", "wlan0", "node1", "/dev/nvme0n1p2", "I219", "/dev/sda1", "4.2.0-rc1", "1.6.39", "3.0.11", "7.88.1",
        "budget-2027.ods"}},
      {"Nimbus Sans 10",
       {"eth0", "wlan0", "vlan0", "tun0", "node1", "file0.txt", "/dev/sda1", "2caa1e0f", "4.2.0-rc1",
        "1.6.39", "3.0.11", "7.88.1", "budget-2027.ods"}},
  };
  for (const Family& family : families) {
    for (const char* name : family.names) {
      SCOPED_TRACE(std::string(family.font) + ": " + name);
      const std::vector<std::string> read = read_drawn(family.font, name, "#000000", "#ffffff", {name});
      EXPECT_EQ(read, std::vector<std::string>{name}) << joined(read);
    }
  }
}

// Letters that look like digits beside digits and small letters stay
// letters: a capital "O" as wide as high, an "l" as high as the letters
// with ascenders beside it (a serif font's "l" has a serif and a foot as a
// one does), an "I" of a word of capitals.
TEST(NameDigits, LettersLikeDigitsStayLetters) {
  const char* const fonts[] = {"DejaVu Sans 9", "DejaVu Sans Mono 10", "Liberation Sans 11", "Nimbus Sans 10",
                               "DejaVu Serif 10", "Liberation Serif 10"};
  for (const char* font : fonts) {
    // a monospaced "O" is as narrow as its zero: left to the engine
    std::vector<const char*> lines{"hello all build2", "Copy 2 DOS files"};
    if (std::string(font).find("Mono") == std::string::npos) lines.push_back("macOS and iOS");
    for (const char* line : lines) {
      SCOPED_TRACE(std::string(font) + ": " + line);
      EXPECT_EQ(read_drawn(font, line, "#000000", "#ffffff", {}), std::vector<std::string>{line});
    }
  }
}

}  // namespace
}  // namespace kiv::text_recognition
