// A two-row prompt drawn with box drawing on a dark terminal ("┌─[" over
// "└──╼ $"), its rows touching: the corners read as no letter or dash, so
// the user's name and the command typed after them read as drawn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enlarged_reading.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

struct Prompt {
  const char* font;
  int row_step;  // the font's line height at 15 pt, so the corners touch
  const char* user;
  const char* command;
};

// Whether `text` is `tail` after nothing but spaces and a "$" (which may be read or not).
bool only_after_prompt(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  return text.substr(0, text.size() - tail.size()).find_first_not_of(" $") == std::string::npos;
}

TEST(BoxDrawing, APromptsCornersReadAsNoLetters) {
  const std::vector<Prompt> prompts = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 19, "mara", "df -h"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 19, "tove", "uname -r"},
      {"/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf", 17, "mara", "free -m"},
      {"/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf", 17, "tove", "df -h"},
  };
  constexpr int kWidth = 420, kHeight = 70, kCell = 9, kBaseline = 24;
  for (const Prompt& prompt : prompts) {
    SCOPED_TRACE(std::string(prompt.font) + " " + prompt.command);
    fx::TempFolder folder;
    const std::string small = (folder / "prompt.png").string();
    const std::string user = std::string(prompt.user) + "@ridge";
    const std::string second = std::to_string(kBaseline + prompt.row_step);
    const std::vector<std::string> args{
        "convert", "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "xc:#1c1c1c", "-font",
        prompt.font, "-pointsize", "15", "-fill", "#cd0000", "-annotate", "+10+" + std::to_string(kBaseline),
        "\u250c\u2500[", "-fill", "#5fd7ff", "-annotate", "+" + std::to_string(10 + 3 * kCell) + "+" +
        std::to_string(kBaseline), user, "-fill", "#cd0000", "-annotate",
        "+" + std::to_string(10 + (3 + static_cast<int>(user.size())) * kCell) + "+" + std::to_string(kBaseline), "]",
        "-annotate", "+10+" + second, "\u2514\u2500\u2500\u257c", "-fill", "#ffd700", "-annotate",
        "+" + std::to_string(10 + 5 * kCell) + "+" + second, "$", "-fill", "#d0d0d0", "-annotate",
        "+" + std::to_string(10 + 7 * kCell) + "+" + second, prompt.command, "-depth", "8", small};
    ASSERT_EQ(fx::run_tool(args).exit_code, 0);
    const std::vector<std::string> texts = texts_read_enlarged_twice(small);
    bool command = false;
    for (const std::string& text : texts) command = command || only_after_prompt(text, prompt.command);
    EXPECT_TRUE(command) << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
