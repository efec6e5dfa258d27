// Rows of a terminal on a dark ground in colours whose grey lies close to
// the ground's (a diff's red removed rows on #1d1f21 stand 31 grey levels
// out of it): each is read whole, with its sign in the terminal's first
// column beside the window's edge and the black desktop beyond it; and
// keywords in such colours beside grey code at 9 pt.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

// The lines read in pango `markup` drawn on a terminal's `ground`, 2
// pixels inside its window's grey edge, with the black desktop around.
std::vector<std::string> read_dark_terminal(const std::string& markup, const std::string& ground) {
  fx::TempFolder folder;
  const auto small = folder / "terminal.png";
  if (fx::run_tool({"convert", "-background", ground, "-density", "96", "pango:" + markup, "-bordercolor", ground,
                    "-border", "2x12", "-bordercolor", "#585a5d", "-border", "1", "-bordercolor", "black", "-border",
                    "30", "-depth", "8", small.string()})
          .exit_code != 0)
    return {"drawing failed"};
  return texts_read_enlarged_twice(small);
}

struct DarkRows {
  const char* font;
  const char* ground;
  const char* text;  // the context rows' grey
  const char* removed;
  const char* added;
};

TEST(DarkTerminalRows, RowsInAColourNearTheGroundsGreyAreReadWithTheirSigns) {
  for (const DarkRows& rows : {DarkRows{"Liberation Mono 10", "#1d1f21", "#c5c8c6", "#cd0000", "#00cd00"},
                               DarkRows{"DejaVu Sans Mono 10", "#1d1f21", "#c5c8c6", "#cd0000", "#00cd00"},
                               DarkRows{"Liberation Mono 11", "#000000", "#e5e5e5", "#b00000", "#00b000"}}) {
    SCOPED_TRACE(std::string(rows.font) + " on " + rows.ground);
    const std::string removed = std::string("<span foreground=\"") + rows.removed + "\">";
    const std::string added = std::string("<span foreground=\"") + rows.added + "\">";
    const std::string markup = std::string("<span font=\"") + rows.font + "\" foreground=\"" + rows.text + "\">" +
                               "@@ -30,5 +30,6 @@ void drain(struct queue *q)\n" + "   size_t sum = q->size;\n" +
                               removed + "-  part = sum / 2;</span>\n" + added + "+  part = sum / 3;</span>\n" +
                               added + "+  rest = sum - part;</span>\n" + "   pour(q, part);\n" + removed +
                               "-  q->count = 0;</span>\n" + "</span>";
    const std::vector<std::string> texts = read_dark_terminal(markup, rows.ground);
    for (const std::string line :
         {"- part = sum / 2;", "+ part = sum / 3;", "+ rest = sum - part;", "pour(q, part);", "- q->count = 0;"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line << " in "
                                                                           << ::testing::PrintToString(texts);
  }
}

TEST(DarkTerminalRows, KeywordsInAColourNearTheGroundsGreyAreReadBesideGreyCode) {
  struct Keyword {
    const char* colour;
    const char* word;
    const char* rest;
  };
  // xterm's magenta, blue and red, and a darker magenta of 256 colours
  const std::vector<Keyword> keywords = {{"#cd00cd", "import", "heapq as queue"},
                                         {"#0000ee", "def", "merge(runs, key):"},
                                         {"#870087", "while", "queue and budget > 0:"},
                                         {"#cd0000", "return", "sorted(found)"}};
  std::string markup = "<span font=\"DejaVu Sans Mono 9\" foreground=\"#c5c8c6\">";
  for (const Keyword& k : keywords)
    markup += std::string("<span foreground=\"") + k.colour + "\">" + k.word + "</span> " + k.rest + "\n";
  markup += "</span>";
  const std::vector<std::string> texts = read_dark_terminal(markup, "#1d1f21");
  for (const Keyword& k : keywords) {
    const std::string line = std::string(k.word) + " " + k.rest;
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line << " in "
                                                                         << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
