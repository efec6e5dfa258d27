// Small light text on coloured bars set one under another in a light
// window (an editor's warning bars, a form's error strips): every bar's
// line is read whole, not the page between two bars taken for ink beside
// their glyphs; and what the picture library complains of on the way is
// not written to the caller's standard error.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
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

const std::vector<std::string> kBarLines{"Warning: you are using the root account. You may harm your system.",
                                         "Caution: this file was changed on disk by another program.",
                                         "Note: 3 updates are ready to install, restart to apply them.",
                                         "Error: could not save the document to /home/ana/notes.txt"};

struct Screen {
  std::vector<std::uint8_t> original;
  std::vector<std::uint8_t> enlarged;
  int width = 0;
  int height = 0;
};

// The PNG at `small` and its enlargement twice, as a crop of the screen is.
Screen screen_of(const fx::TempFolder& folder, const std::string& small) {
  Screen screen;
  const std::string large = (folder / "screen-2x.png").string();
  std::istringstream size(fx::run_tool({"identify", "-format", "%w %h", small}).out);
  size >> screen.width >> screen.height;
  if (screen.width <= 0 ||
      fx::run_tool({"convert", small, "-filter", "Triangle", "-resize", "200%", "-depth", "8", large}).exit_code != 0)
    return {};
  screen.original = fx::rgba_of_png(small);
  screen.enlarged = fx::rgba_of_png(large);
  return screen;
}

std::vector<std::string> read_screen(const Screen& screen) {
  const auto original = std::make_shared<const RgbaImage>(RgbaImage{screen.width, screen.height, screen.original});
  auto read = make_tesseract_recognition()->recognize(
      RgbaImage{2 * screen.width, 2 * screen.height, screen.enlarged}, {{"en-US"}, {}, original});
  std::vector<std::string> texts;
  if (!read.ok()) return {"recognition failed: " + read.error().message};
  for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
  return texts;
}

// Each line white on its own bar, which ends a little past the text (a
// span's ground), a line's height of white page between two bars.
TEST(ColouredBars, EveryBarsLineIsReadWhole) {
  struct BarCase {
    const char* font;
    const char* colour;
  };
  for (const BarCase& bar : {BarCase{"DejaVu Sans 8", "#c01c28"}, BarCase{"DejaVu Sans 8", "#1c71d8"},
                             BarCase{"Nimbus Roman 8", "#a51d2d"}, BarCase{"DejaVu Serif 8", "#c01c28"},
                             BarCase{"DejaVu Serif 8", "#1c71d8"}, BarCase{"Nimbus Sans 10", "#c64600"},
                             BarCase{"Nimbus Roman 8", "#613583"}, BarCase{"Nimbus Sans 10", "#c01c28"}}) {
    SCOPED_TRACE(std::string(bar.font) + " on " + bar.colour);
    std::string markup = std::string("<span font=\"") + bar.font + "\">";
    for (const std::string& line : kBarLines)
      markup += std::string("<span background=\"") + bar.colour + "\" foreground=\"white\">  " + line +
                std::string(30, ' ') + "</span>\n\n";
    markup += "</span>";
    fx::TempFolder folder;
    const std::string small = (folder / "bars.png").string();
    ASSERT_EQ(fx::run_tool({"convert", "-background", "white", "-density", "96", "pango:" + markup, "-bordercolor",
                            "white", "-border", "20", "-depth", "8", small})
                  .exit_code,
              0);
    const Screen screen = screen_of(folder, small);
    ASSERT_GT(screen.width, 0);
    const std::vector<std::string> texts = read_screen(screen);
    for (const std::string& line : kBarLines)
      EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end())
          << line << " in " << ::testing::PrintToString(texts);
  }
}

// Standard error, while alive, goes to a file of its own.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const std::string& path) {
    std::fflush(stderr);
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = ::dup(2);
    if (file_ >= 0 && saved_ >= 0) ::dup2(file_, 2);
  }
  ~CapturedStandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
    if (file_ >= 0) ::close(file_);
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

 private:
  int file_ = -1;
  int saved_ = -1;
};

// Once the engine has read, what the picture library complains of (a box
// tesseract asks it to clip lying outside the picture, seen on a terminal
// of coloured rows) is not written to the caller's standard error.
TEST(PictureLibraryComplaints, AreNotWrittenToStandardError) {
  fx::TempFolder folder;
  const std::string small = (folder / "login.png").string();
  ASSERT_TRUE(fx::write_login_png(small));
  const Screen screen = screen_of(folder, small);
  ASSERT_GT(screen.width, 0);
  const std::string errors = (folder / "stderr.txt").string();
  std::vector<std::string> texts;
  Box* clipped = nullptr;
  {
    CapturedStandardError captured(errors);
    texts = read_screen(screen);
    Box* outside = boxCreate(900, 900, 10, 10);
    clipped = boxClipToRectangle(outside, 100, 100);
    boxDestroy(&outside);
  }
  EXPECT_EQ(clipped, nullptr);
  boxDestroy(&clipped);
  EXPECT_EQ(texts, std::vector<std::string>{fx::kLoginLine});
  std::ifstream in(errors);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace kiv::text_recognition
