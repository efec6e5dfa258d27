// A terminal's last row as a status bar (black text on green across the
// whole width, a multiplexer's window list) on a dark terminal: the bar's
// row is read as one line, its first glyphs beside the terminal's edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

// The lines read in a terminal drawn in `font`: white rows on black, then
// `bar` black on green padded to the terminal's width, 2 pixels inside the
// window's grey edge with the black desktop around.
std::vector<std::string> read_status_bar_terminal(const std::string& font, const std::vector<std::string>& rows,
                                                  const std::string& bar, bool handle = false) {
  fx::TempFolder folder;
  const auto small = folder / "terminal.png";
  std::string markup = "<span font=\"" + font + "\" foreground=\"white\">";
  for (const std::string& row : rows) markup += row + "\n";
  markup += "<span background=\"#00cd00\" foreground=\"black\">" + bar + std::string(64 - bar.size(), ' ') +
            "</span></span>";
  std::vector<std::string> args{"convert", "-background", "black", "-density", "96", "pango:" + markup,
                                "-bordercolor", "black", "-border", "2", "-bordercolor", "#585a5d", "-border", "1"};
  // a window manager's light handle under the window, in its grey frame
  if (handle)
    args.insert(args.end(), {"-background", "#eaebec", "-gravity", "south", "-splice", "0x4", "-background",
                             "#585a5d", "-splice", "0x1"});
  args.insert(args.end(), {"-bordercolor", "black", "-border", "30", "-depth", "8", small.string()});
  if (fx::run_tool(args).exit_code != 0) return {"drawing failed"};
  return texts_read_enlarged_twice(small);
}

struct StatusBar {
  const char* font;
  const char* bar;
};

// The bar once read in two pieces where its page's vote made its edges
// ink, or lost glyphs beside them.
TEST(StatusBars, AGreenBarOnADarkTerminalIsReadAsOneLine) {
  const std::vector<std::string> rows{"ana@box:~/site$ make test", "ok 14 passed, 0 failed", "ana@box:~/site$"};
  for (const StatusBar& bar : {StatusBar{"DejaVu Sans Mono 11", "[api] 3:zsh* 4:tail- 5:psql"},
                               StatusBar{"DejaVu Sans Mono 11", "[ops] 1:make* 2:top- 3:deploy"},
                               StatusBar{"Noto Mono 9", "[ops] 1:make* 2:top- 3:deploy"},
                               StatusBar{"Liberation Mono 10", "[api] 3:zsh* 4:tail- 5:psql"}}) {
    SCOPED_TRACE(std::string(bar.font) + ": " + bar.bar);
    const std::vector<std::string> texts = read_status_bar_terminal(bar.font, rows, bar.bar);
    EXPECT_NE(std::find(texts.begin(), texts.end(), bar.bar), texts.end()) << ::testing::PrintToString(texts);
  }
}

// Under a window manager's light handle, the terminal's page left of the
// bar (its 2 pixels inside the window's edge) was read as a glyph beside
// the first ("[[" or "|[").
TEST(StatusBars, ThePageBesideABarOverAWindowsHandleIsNoGlyph) {
  const std::vector<std::string> rows{"lee@hub:~$ uptime", " 10:02 up 3 days", "lee@hub:~$"};
  for (const StatusBar& bar : {StatusBar{"DejaVu Sans Mono 11", "[kit] 3:nano* 4:logs- 5:psql"},
                               StatusBar{"Liberation Mono 10", "[kit] 3:nano* 4:logs- 5:psql"}}) {
    SCOPED_TRACE(std::string(bar.font) + ": " + bar.bar);
    const std::vector<std::string> texts = read_status_bar_terminal(bar.font, rows, bar.bar, true);
    EXPECT_NE(std::find(texts.begin(), texts.end(), bar.bar), texts.end()) << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
