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
#include <string>
#include <vector>

#include "enlarged_reading.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

const std::vector<std::string> kBarLines{"Warning: you are using the root account. You may harm your system.",
                                         "Caution: this file was changed on disk by another program.",
                                         "Note: 3 updates are ready to install, restart to apply them.",
                                         "Error: could not save the document to /home/ana/notes.txt"};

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
    const std::vector<std::string> texts = read_pango_enlarged_twice(markup, "white");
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
  const auto small = folder / "login.png";
  ASSERT_TRUE(fx::write_login_png(small));
  const std::string errors = (folder / "stderr.txt").string();
  std::vector<std::string> texts;
  Box* clipped = nullptr;
  {
    CapturedStandardError captured(errors);
    auto read = read_enlarged_twice(small, fx::kLoginWidth, fx::kLoginHeight);
    if (read.ok())
      for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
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
