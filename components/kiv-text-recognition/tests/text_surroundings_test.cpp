// A line comes back whole whatever lies beside it: a page of 13 px text
// read alone, in a window on the black desktop, in a window on a
// wallpaper and as a crop of its window gives the same lines; a selected
// cell (light digits on blue in a row of dark text) and short numbers in a
// ruled table's cells are read. Pictures drawn by ImageMagick, enlarged
// twice as a crop of the screen is.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

const std::vector<std::string> kPage = {
    "This release brings a faster start, a new history view and many small fixes.",
    "Known issue: the print preview may show the last page of a document twice.",
    "The history view lists every change of a file with its author and its time.",
    "Fixed: switching between two accounts no longer loses an unsaved draft.",
    "Search results now appear while you type and update as the index finishes.",
    "Attachments larger than fifty megabytes are uploaded in the background.",
    "The settings window remembers its size and the tab that was open last.",
    "Known issue: dragging files onto the dock icon may start two uploads.",
    "Keyboard shortcuts can be changed in the new shortcuts section of settings.",
    "The sync service retries for an hour when the network goes away.",
    "Fixed: the calendar showed meetings of other time zones an hour late.",
    "Printing a range of pages keeps the page numbers of the document.",
    "The history of a shared folder shows who invited each of its members.",
    "Notifications of mentions can be muted for a day or for a week.",
    "The offline mode keeps the last thirty days of every open project.",
    "Fixed: searching for words with accents found no matching notes.",
    "Fixed: the progress bar stayed visible after the upload finishes.",
};
constexpr int kPageWidth = 700;
constexpr int kLineStep = 19;
constexpr int kPageHeight = 30 + kLineStep * 17 + 10;
// Where the page's window stands on the desktops.
constexpr int kWindowX = 100;
constexpr int kWindowY = 50;
constexpr int kDesktopWidth = 1000;
constexpr int kDesktopHeight = 500;

struct Picture {
  std::filesystem::path path;
  int width = 0;
  int height = 0;
  int page_x = 0;  // where the page lies in it
  int page_y = 0;
};

// The texts of the lines read in `picture` whose middle lies on the page.
std::vector<std::string> page_lines(const Picture& picture) {
  auto read = read_enlarged_twice(picture.path, picture.width, picture.height);
  EXPECT_TRUE(read.ok()) << read.error().message;
  std::vector<std::string> texts;
  if (!read.ok()) return texts;
  for (const auto& line : *read) {
    const double x = (line.box.x + line.box.width / 2) * picture.width - picture.page_x;
    const double y = (1.0 - line.box.y - line.box.height / 2) * picture.height - picture.page_y;
    if (x >= 0 && x < kPageWidth && y >= 0 && y < kPageHeight) texts.push_back(line.candidates.front().text);
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST(TextSurroundings, APageReadsTheSameAloneInAWindowOnAnyDesktopAndCropped) {
  fx::TempFolder folder;
  const auto page = folder / "page.png";
  std::vector<std::string> draw{"convert", "-size", std::to_string(kPageWidth) + "x" + std::to_string(kPageHeight),
                                "xc:white", "-font", "DejaVu-Sans", "-pointsize", "13", "-fill", "black"};
  for (std::size_t i = 0; i < kPage.size(); ++i) {
    draw.insert(draw.end(), {"-annotate", "+24+" + std::to_string(30 + kLineStep * static_cast<int>(i)), kPage[i]});
  }
  draw.insert(draw.end(), {"-depth", "8", page.string()});
  ASSERT_EQ(fx::run_tool(draw).exit_code, 0);
  // The window: the page inside a grey frame with a title bar above it.
  const auto on = [&](const char* name, std::vector<std::string> ground) {
    const auto path = folder / name;
    std::vector<std::string> args{"convert", "-size", std::to_string(kDesktopWidth) + "x" + std::to_string(kDesktopHeight)};
    args.insert(args.end(), ground.begin(), ground.end());
    const std::string frame = "rectangle " + std::to_string(kWindowX - 1) + "," + std::to_string(kWindowY - 23) + " " +
                              std::to_string(kWindowX + kPageWidth) + "," + std::to_string(kWindowY + kPageHeight);
    const std::string bar = "rectangle " + std::to_string(kWindowX) + "," + std::to_string(kWindowY - 22) + " " +
                            std::to_string(kWindowX + kPageWidth - 1) + "," + std::to_string(kWindowY - 1);
    args.insert(args.end(), {"-fill", "#595959", "-draw", frame, "-fill", "#dcdcdc", "-draw", bar, page.string(),
                             "-geometry", "+" + std::to_string(kWindowX) + "+" + std::to_string(kWindowY),
                             "-composite", "-depth", "8", path.string()});
    EXPECT_EQ(fx::run_tool(args).exit_code, 0);
    return Picture{path, kDesktopWidth, kDesktopHeight, kWindowX, kWindowY};
  };
  const Picture black = on("black.png", {"xc:black"});
  const Picture wallpaper = on("wallpaper.png", {"-seed", "5", "plasma:fractal"});
  // The window's crop, its frame and title bar with it.
  const auto crop_path = folder / "crop.png";
  ASSERT_EQ(fx::run_tool({"convert", black.path.string(), "-crop",
                          std::to_string(kPageWidth + 2) + "x" + std::to_string(kPageHeight + 24) + "+" +
                              std::to_string(kWindowX - 1) + "+" + std::to_string(kWindowY - 23),
                          "+repage", "-depth", "8", crop_path.string()})
                .exit_code,
            0);
  const Picture crop{crop_path, kPageWidth + 2, kPageHeight + 24, 1, 23};
  const Picture alone{page, kPageWidth, kPageHeight, 0, 0};

  std::vector<std::string> expected = kPage;
  std::sort(expected.begin(), expected.end());
  for (const auto& [name, picture] : {std::pair{"alone", alone}, std::pair{"on the black desktop", black},
                                      std::pair{"on a wallpaper", wallpaper}, std::pair{"cropped", crop}}) {
    EXPECT_EQ(page_lines(picture), expected) << name;
  }
}

const std::vector<std::vector<std::string>> kCells{{"North", "9", "48"}, {"South", "4", "7"}, {"West", "3", "12"}};

// A process list's row with one cell selected (light digits on blue), and
// a ruled table of one and two digit numbers beside their rows' labels: the
// lines read from it, enlarged twice.
std::vector<std::string> read_cells_picture(const fx::TempFolder& folder) {
  const auto path = folder / "cells.png";
  std::vector<std::string> args{"convert", "-size", "640x300", "xc:white", "-font", "DejaVu-Sans-Mono",
                                "-pointsize", "15", "-fill", "#2a5bd7", "-draw", "rectangle 189,27 227,45",
                                "-fill", "black", "-annotate", "+20+40", "812 alice 3.1 1.2",
                                "-annotate", "+236+40", "editor", "-fill", "#f0f0f0", "-annotate", "+190+40", "1310",
                                "-fill", "none", "-stroke", "#404040"};
  for (int r = 0; r <= 3; ++r) {
    const std::string y = std::to_string(100 + 36 * r);
    args.insert(args.end(), {"-draw", "line 20," + y + " 380," + y});
  }
  for (int x : {20, 180, 280, 380}) {
    const std::string at = std::to_string(x);
    args.insert(args.end(), {"-draw", "line " + at + ",100 " + at + ",208"});
  }
  args.insert(args.end(), {"-stroke", "none", "-fill", "black", "-font", "DejaVu-Sans"});
  const int columns[] = {30, 190, 290};
  for (std::size_t r = 0; r < kCells.size(); ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      args.insert(args.end(), {"-annotate", "+" + std::to_string(columns[c]) + "+" + std::to_string(124 + 36 * static_cast<int>(r)),
                               kCells[r][c]});
    }
  }
  args.insert(args.end(), {"-depth", "8", path.string()});
  std::vector<std::string> texts;
  const auto drawn = fx::run_tool(args);
  EXPECT_EQ(drawn.exit_code, 0);
  if (drawn.exit_code != 0) return texts;
  auto read = read_enlarged_twice(path, 640, 300);
  EXPECT_TRUE(read.ok()) << read.error().message;
  if (!read.ok()) return texts;
  for (const auto& line : *read) texts.push_back(line.candidates.front().text);
  return texts;
}

TEST(TextSurroundings, ShortNumbersInCellsAreRead) {
  fx::TempFolder folder;
  const auto texts = read_cells_picture(folder);
  const auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  for (const auto& row : kCells)
    for (const std::string& cell : row) EXPECT_TRUE(has(cell)) << cell << " in " << ::testing::PrintToString(texts);
}

// The layout takes the selected cell's whole height into the row's line:
// the cell's ground reaches past its digits, not past the line.
TEST(TextSurroundings, ASelectedCellIsReadWithinItsRow) {
  fx::TempFolder folder;
  const auto texts = read_cells_picture(folder);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("alice") != std::string::npos && t.find("1310 editor") != std::string::npos;
  })) << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace kiv::text_recognition
