// Every window's lines on any desktop: screens drawn by ImageMagick (white
// windows on black, grey and gradient grounds with either one focused, a
// picture larger than a quarter of the screen holding a line, white text on
// a coloured bar beside buttons, a line close to a window's border, a dark
// theme) whose lines must all come back with their texts and boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "platform_names.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

constexpr int kWidth = 1000;
constexpr int kHeight = 640;

// A line drawn at (x, baseline) in DejaVu Sans of `size` pixels.
struct Line {
  std::string text;
  int x, baseline, size;
};

struct Scene {
  const char* name;
  std::vector<std::string> draw;  // ImageMagick arguments after the ground
  std::string ground;             // the canvas: "xc:black", "gradient:..."
  std::vector<Line> lines;        // what must be read
};

std::vector<std::string> text_at(const Line& line, const char* fill) {
  return {"-fill", fill, "-pointsize", std::to_string(line.size), "-annotate",
          "+" + std::to_string(line.x) + "+" + std::to_string(line.baseline), line.text};
}

// A window at (x, y), 460 x 150, with a title bar (blue when focused, grey
// otherwise) and one line of 30 px text.
std::vector<std::string> window(int x, int y, const Line& title, const Line& body, bool focused) {
  const auto rect = [](int l, int t, int r, int b) {
    return "rectangle " + std::to_string(l) + "," + std::to_string(t) + " " + std::to_string(r) + "," +
           std::to_string(b);
  };
  std::vector<std::string> out{"-fill", "#404040", "-draw", rect(x - 1, y - 1, x + 460, y + 150),
                               "-fill", focused ? "#4a78c2" : "#d8d8d8", "-draw", rect(x, y, x + 459, y + 24),
                               "-fill", "white", "-draw", rect(x, y + 25, x + 459, y + 149)};
  for (const auto& part : text_at(title, focused ? "white" : "#505050")) out.push_back(part);
  for (const auto& part : text_at(body, "black")) out.push_back(part);
  return out;
}

Scene two_windows(const char* name, std::string ground, int focused) {
  const Line title_a{"Accounts", 120, 98, 15}, body_a{"Please LOGIN now", 120, 160, 30};
  const Line title_b{"Imports", 420, 348, 15}, body_b{"Import Ready now", 420, 410, 30};
  std::vector<std::string> draw = window(100, 80, title_a, body_a, focused == 0);
  for (auto& part : window(400, 330, title_b, body_b, focused == 1)) draw.push_back(std::move(part));
  return Scene{name, draw, std::move(ground), {title_a, body_a, title_b, body_b}};
}

std::vector<Scene> scenes() {
  std::vector<Scene> out{
      two_windows("black, first focused", "xc:black", 0),
      two_windows("black, second focused", "xc:black", 1),
      two_windows("dark grey", "xc:#303030", 1),
      two_windows("mid-grey", "xc:#808080", 0),
      two_windows("light grey", "xc:#c8c8c8", 1),
      two_windows("gradient", "gradient:#1c3d6e-#8fb3d9", 0),
  };
  // A window larger than a quarter of the screen with a ruled table, over a
  // patterned wallpaper: the layout sets it apart as one picture.
  {
    Scene table{"large picture", {"-fill", "white", "-draw", "rectangle 80,60 920,580", "-fill", "none", "-stroke",
                                  "#404040"},
                "plasma:fractal", {{"Revenue by office", 110, 120, 24}}};
    for (int row = 0; row < 9; ++row) {
      const std::string y = std::to_string(160 + 45 * row);
      table.draw.insert(table.draw.end(), {"-draw", "line 100," + y + " 900," + y});
    }
    for (int x : {100, 300, 500, 700, 900}) {
      table.draw.insert(table.draw.end(), {"-draw", "line " + std::to_string(x) + ",160 " + std::to_string(x) + ",520"});
    }
    table.draw.insert(table.draw.end(), {"-stroke", "none"});
    for (const auto& part : text_at(table.lines[0], "black")) table.draw.push_back(part);
    out.push_back(std::move(table));
  }
  // White text on a coloured bar beside two buttons.
  {
    const Line title{"Meeting notes", 70, 60, 20}, share{"Share", 640, 60, 18}, send{"Export", 760, 60, 18};
    Scene bar{"coloured bar", {"-fill", "white", "-draw", "rectangle 20,20 980,400", "-fill", "#7b3fb5", "-draw",
                               "rectangle 20,20 980,90", "-fill", "#9b6fd0", "-draw",
                               "roundrectangle 625,35 715,75 5,5", "-fill", "#9b6fd0", "-draw",
                               "roundrectangle 745,35 845,75 5,5"},
              "xc:#808080", {title, share, send, {"Agenda for Thursday", 60, 170, 24}}};
    for (const auto& line : {title, share, send}) {
      for (const auto& part : text_at(line, "white")) bar.draw.push_back(part);
    }
    for (const auto& part : text_at(bar.lines[3], "black")) bar.draw.push_back(part);
    out.push_back(std::move(bar));
  }
  // A line that starts 4 px after a window's border and ends beside a
  // scroll bar.
  {
    const Line line{"Please LOGIN now", 104, 200, 30};
    Scene border{"line beside a border", {"-fill", "white", "-draw", "rectangle 100,100 400,300", "-fill", "#202020",
                                          "-draw", "rectangle 99,99 100,300", "-fill", "#a0a0a0", "-draw",
                                          "rectangle 392,100 400,300"},
                 "xc:#d0d0d0", {line}};
    for (const auto& part : text_at(line, "black")) border.draw.push_back(part);
    out.push_back(std::move(border));
  }
  // A dark theme's window on the black ground.
  {
    Scene dark{"dark theme", {"-fill", "#2b2b2b", "-draw", "rectangle 200,100 700,420"}, "xc:black",
               {{"Network settings", 230, 160, 16}, {"Proxy disabled", 230, 210, 16}, {"Signal strength good", 230, 260, 16}}};
    dark.draw.insert(dark.draw.end(), {"-fill", "#3874d8", "-draw", "rectangle 230,320 360,360"});
    dark.lines.push_back({"Connect", 255, 347, 16});
    for (std::size_t i = 0; i < dark.lines.size(); ++i) {
      for (const auto& part : text_at(dark.lines[i], i == 3 ? "white" : "#cccccc")) dark.draw.push_back(part);
    }
    out.push_back(std::move(dark));
  }
  return out;
}

TEST(TextOnAnyDesktop, EveryLineComesBackWithItsTextAndBox) {
  fx::TempFolder folder;
  auto recognition = make_tesseract_recognition();
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const auto png = folder / "scene.png";
    std::vector<std::string> args{"convert", "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    if (std::string(scene.ground) == "plasma:fractal") args.insert(args.end(), {"-seed", "5"});
    args.push_back(scene.ground);
    args.insert(args.end(), {"-font", "DejaVu-Sans"});
    args.insert(args.end(), scene.draw.begin(), scene.draw.end());
    args.insert(args.end(), {"-depth", "8", png.string()});
    ASSERT_EQ(fx::run_tool(args).exit_code, 0);
    const RgbaImage image{kWidth, kHeight, fx::rgba_of_png(png)};
    ASSERT_EQ(image.rgba.size(), std::size_t{kWidth * kHeight * 4});

    auto read = recognition->recognize(image, {{"en-US"}, {}});
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::vector<std::string> texts;
    for (const auto& line : *read) texts.push_back(line.candidates.front().text);
    for (const Line& line : scene.lines) {
      SCOPED_TRACE(line.text);
      const auto found = std::find(texts.begin(), texts.end(), line.text);
      ASSERT_NE(found, texts.end()) << ::testing::PrintToString(texts);
      const NormalizedBox& box = (*read)[static_cast<std::size_t>(found - texts.begin())].box;
      const double left = box.x * kWidth;
      const double top = (1.0 - box.y - box.height) * kHeight;
      const double bottom = (1.0 - box.y) * kHeight;
      // Glyphs rise about 0.75 of the size above the baseline and descend
      // about 0.25 below it.
      EXPECT_NEAR(left, line.x, 4);
      EXPECT_NEAR(top, line.baseline - 0.75 * line.size, 0.25 * line.size + 3);
      EXPECT_NEAR(bottom, line.baseline + 0.2 * line.size, 0.25 * line.size + 3);
    }
  }
}

// Terminals drawn in the X bitmap font `fixed` (6 x 13, rows 13 pixels
// apart) as xterm draws them on a light window beside the black desktop,
// the window's grey edge three pixels left of the first column, enlarged
// twice as a crop is: each row comes back as a line of its own, on its row,
// the edge is read as no glyph, and the font's periods (small diamonds that
// hang below the baseline) as no commas.
TEST(TextOnAnyDesktop, ATerminalsBitmapRowsComeBackRowByRow) {
  struct Row {
    std::size_t row;
    const char* text;
    bool whole;  // the line's whole text, else words within it
  };
  const struct {
    const char* name;
    std::vector<std::string> rows;
    std::vector<Row> expected;
    int indent = 3;
  } cases[] = {
      // The middles of the rows the layout takes together (the first
      // column's dashes sit low).
      {"rows the layout takes together",
       {"$ ls -l /srv/data", "total 24", "-rw-r--r-- 1 alice staff 1834 Mar  3 10:15 notes.txt",
        "-rw-r--r-- 1 alice staff  912 Mar  2 17:40 report.csv", "$ echo deployment finished",
        "deployment finished"},
       {{2, "alice staff 1834 Mar 3 10:15", false},
        {3, "alice staff 912 Mar 2 17:40", false},
        {4, "echo deployment finished", false}}},
      // Rows whose first glyph the edge took or hid ("|total", "117",
      // "leployment"), and rows whose descenders touch the ascenders below
      // ("$ echo deployment finished" on "deployment finished"); the
      // bitmap glyphs "l" and "." are not asked for.
      {"the first column beside the edge, touching rows",
       {"$ ls -l /srv/data", "total 24", "drwxr-xr-x 2 alice staff 4096 Mar  3 10:12 archive",
        "$ grep -c error build.log", "17", "$ echo deployment finished", "deployment finished"},
       {{1, "total 24", true}, {4, "17", true}, {5, "$ echo deployment finished", true},
        {6, "deployment finished", true}}},
      // Rows whose first glyphs' stems stand one above the other beside the
      // edge ("inking build/app", the first row lost).
      {"first stems one above the other",
       {"", "Compiling src/parser.c", "Linking build/app", "Build finished"},
       {{1, "Compiling src/parser.c", true}, {2, "Linking build/app", true}, {3, "Build finished", true}}},
      // A row of isolated characters, which the engine runs together and
      // reads with little confidence, is kept as text, each glyph as drawn
      // with its spaces.
      {"a row of isolated characters",
       {"$ cat glyphs.txt", "; i j : l 1 I | / f n m u w o c e", "$ ls -l --color"},
       {{1, "; i j : l 1 I | / f n m u w o c e", true}, {2, "$ ls -l --color", true}}},
      // A row the layout parts between "PAGER=" and "less", a picture's side
      // between them, is read whole.
      {"a row cut at a picture's side", {"width = 80, height = 24", "PAGER=less"},
       {{0, "width = 80, height = 24", true}, {1, "PAGER=less", true}}},
      // Periods between letters and digits, and commas that stay commas;
      // the first column away from the edge.
      {"periods and commas",
       {"$ grep -c error build.log", "$ cut -d, -f1,3 sales.csv", "Munich,1,234,Room 4.12"},
       {{0, "$ grep -c error build.log", true},
        {1, "$ cut -d, -f1,3 sales.csv", true},
        {2, "Munich,1,234,Room 4.12", true}},
       20},
  };
  constexpr int kSide = 480;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int tall = fx::kTerminalFirstBaseline + fx::kTerminalRowStep * static_cast<int>(c.rows.size());
    fx::TempFolder folder;
    fx::TerminalPixels pixels = fx::draw_fixed_terminal(folder.path(), c.rows, kSide, tall, c.indent);
    const auto original = std::make_shared<const RgbaImage>(RgbaImage{kSide, tall, std::move(pixels.original)});
    const RgbaImage image{2 * kSide, 2 * tall, std::move(pixels.enlarged)};
    ASSERT_EQ(original->rgba.size(), std::size_t(kSide * tall * 4));
    ASSERT_EQ(image.rgba.size(), std::size_t(4 * kSide * tall * 4));

    auto read = make_tesseract_recognition()->recognize(image, {{"en-US"}, {}, original});
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::vector<std::string> texts;
    for (const auto& line : *read) texts.push_back(line.candidates.front().text);
    for (const Row& e : c.expected) {
      SCOPED_TRACE(e.text);
      const int baseline = fx::kTerminalFirstBaseline + fx::kTerminalRowStep * static_cast<int>(e.row);
      // A row of this font rises at most 10 pixels above its baseline and
      // drops at most 3 below it; its box starts right of the edge.
      const auto on_its_row = [&](const TextObservation& line) {
        const std::string& text = line.candidates.front().text;
        const double left = line.box.x * kSide;
        const double top = (1.0 - line.box.y - line.box.height) * tall;
        const double bottom = (1.0 - line.box.y) * tall;
        return (e.whole ? text == e.text : text.find(e.text) != std::string::npos) && left > fx::kTerminalEdge &&
               top >= baseline - 11 && bottom <= baseline + 4;
      };
      EXPECT_TRUE(std::any_of(read->begin(), read->end(), on_its_row)) << ::testing::PrintToString(texts);
    }
    for (const std::string& t : texts) EXPECT_TRUE(t.front() != '|' && t.front() != '\\') << t;
  }
}

}  // namespace
}  // namespace kiv::text_recognition
