// Ink beside a line's words that draws no letter gives no character: a tree
// view's expanders, solid triangles pointing down or right, light or dark,
// before a row's label; and a dim label keeps every letter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

struct Row {
  const char* polygon;  // the expander's corners, from the strip's top left
  const char* mark;
  const char* ink;
  const char* ground;
  const char* label;
};

// The lines read in a strip of `row.ground` with the expander drawn in
// `row.mark` and the label in `row.ink` after it (DejaVu Sans 12 px).
std::vector<std::string> read_row(const Row& row) {
  fx::TempFolder folder;
  const auto small = folder / "row.png";
  if (fx::run_tool({"convert", "-size", "200x30", std::string("xc:") + row.ground, "-fill", row.mark, "-draw",
                    std::string("polygon ") + row.polygon, "-font", "DejaVu-Sans", "-pointsize", "12", "-fill",
                    row.ink, "-annotate", "+30+20", row.label, "-depth", "8", small.string()})
          .exit_code != 0)
    return {"drawing failed"};
  return texts_read_enlarged_twice(small);
}

TEST(NonTextInk, ATreeViewsExpanderGivesNoCharacter) {
  const Row rows[] = {
      {"10,11 22,11 16,17", "#a0a0a0", "#ffffff", "#2d2d2d", "Timber"},
      {"10,11 22,11 16,17", "#5a5a5a", "#000000", "#ffffff", "Violet"},
      {"12,8 18,14 12,20", "#5a5a5a", "#000000", "#ffffff", "Ledger"},
      {"12,8 18,14 12,20", "#a0a0a0", "#ffffff", "#2d2d2d", "Harbour"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(read_row(row), std::vector<std::string>{row.label});
  }
}

// The letters the rule leaves alone: a "v" and a "y" starting a row, drawn
// as strokes, and a "7".
TEST(NonTextInk, StrokedLettersBeforeWordsStay) {
  const char* const lines[] = {"v Timber", "y Violet", "7 Ledger"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(read_pango_enlarged_twice(std::string("<span font='DejaVu Sans 10'>") + line + "</span>", "white"),
              std::vector<std::string>{line});
  }
}

TEST(NonTextInk, ADimLabelKeepsEveryLetter) {
  for (const char* ink : {"#8a8a8a", "#9a9a9a"}) {
    SCOPED_TRACE(ink);
    EXPECT_EQ(read_pango_enlarged_twice(std::string("<span font='DejaVu Sans 9' foreground='") + ink +
                                            "'>Turn off the network</span>",
                                        "white"),
              std::vector<std::string>{"Turn off the network"});
  }
}

}  // namespace
}  // namespace kiv::text_recognition
