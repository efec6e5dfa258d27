// Text selected whole in an entry: white on the selection's blue in a box
// exactly as high as the text, inside the entry's field and outline, read
// as drawn on the light theme and on the dark one.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

struct Theme {
  const char* name;
  const char* field;
  const char* selection;
  const char* window;
};

constexpr Theme kLight{"light", "#ffffff", "#3584e4", "#f6f5f4"};
constexpr Theme kDark{"dark", "#2d2d2d", "#15539e", "#353535"};

// The lines read in an entry of `theme` whose `text`, in `font`, is
// selected whole.
std::vector<std::string> read_selected(const Theme& theme, const std::string& font, const std::string& text) {
  fx::TempFolder folder;
  const auto small = folder / "entry.png";
  const std::string markup = "<span font=\"" + font + "\" background=\"" + theme.selection +
                             "\" foreground=\"#ffffff\">" + text + "</span>";
  if (fx::run_tool({"convert", "-background", theme.field, "-density", "96", "pango:" + markup, "-bordercolor",
                    theme.field, "-border", "6x7", "-bordercolor", theme.selection, "-border", "1", "-bordercolor",
                    theme.window, "-border", "20", "-depth", "8", small.string()})
          .exit_code != 0)
    return {"drawing failed"};
  std::istringstream size(fx::run_tool({"identify", "-format", "%w %h", small.string()}).out);
  int width = 0, height = 0;
  size >> width >> height;
  auto read = read_enlarged_twice(small, width, height);
  if (!read.ok()) return {"recognition failed: " + read.error().message};
  std::vector<std::string> texts;
  for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
  return texts;
}

TEST(SelectedText, ReadsWholeInAnEntryOnEitherTheme) {
  for (const Theme* theme : {&kLight, &kDark})
    for (const char* font : {"DejaVu Sans 9", "DejaVu Sans 10"})
      for (const char* text : {"Weekend hiking 2023", "Project budget", "Typography notes"}) {
        SCOPED_TRACE(std::string(theme->name) + ", " + font + ": " + text);
        EXPECT_EQ(read_selected(*theme, font, text), std::vector<std::string>{text});
      }
}

}  // namespace
}  // namespace kiv::text_recognition
