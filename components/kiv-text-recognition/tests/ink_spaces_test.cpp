// Spaces the engine leaves out where the paper between two glyphs of a
// word is as wide as a space: a number and its unit in a GTK list ("27 d"
// read "27d"); none between the glyphs of a monospaced font's word, nor
// between a window's buttons read as one word.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "glyphs/ink_spaces.hpp"
#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "platform_names.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

// The symbols of a line: the gap before each, whether it starts a word;
// each symbol `step` pixels after the one before, plus its gap.
std::vector<SymbolGap> symbols(const std::vector<int>& gaps, const std::vector<bool>& starts, int step) {
  std::vector<SymbolGap> out;
  int middle = 0;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    middle += step + gaps[i];
    out.push_back(SymbolGap{middle, gaps[i], starts[i]});
  }
  return out;
}

std::string spaced(const std::vector<bool>& flags) {
  std::string out;
  for (const bool f : flags) out += f ? 's' : '.';
  return out;
}

TEST(InkSpaces, APaperGapAsWideAsASpaceInsideAWordIsASpace) {
  // gaps in pixels of the picture read; an x-height of 14
  struct Case {
    const char* name;
    std::vector<SymbolGap> line;
    const char* expected;
  } const cases[] = {
      {"a number and its unit, \"27d\"", symbols({0, 4, 12}, {true, false, false}, 10), "..s"},
      {"a percentage, \"63.1%\"", symbols({0, 4, 4, 5, 12}, {true, false, false, false, false}, 9), "....s"},
      {"a unit after one digit, \"0B\"", symbols({0, 11}, {true, false}, 12), ".s"},
      // a short word's other gaps are few: the lower middle one counts
      {"a day and its month, \"4Mar\"", {{12, 0, true}, {35, 11, false, true}, {53, 6, false}, {69, 4, false}},
       ".s.."},
      {"a word's letters stay together", symbols({0, 1, 4, 5, 4, 4}, {true, false, false, false, false, false}, 12),
       "......"},
      {"a space the engine read stays its own", symbols({0, 4, 12, 4}, {true, false, true, false}, 10), "...."},
      {"a window's buttons read as one word, \"-0X\"", symbols({0, 18, 20}, {true, false, false}, 12), "..."},
      // a capital after a small letter needs only a narrow space; a word
      // joined of two keeps its glyphs closer
      {"day names set close, \"ThuFri\"",
       {{10, 0, true}, {24, 3, false}, {38, 4, false}, {60, 8, false, false, true}, {74, 4, false}, {84, 3, false}},
       "...s.."},
      {"two words joined, \"PayPal\"",
       {{10, 0, true}, {24, 3, false}, {38, 4, false}, {54, 4, false, false, true}, {68, 4, false}, {78, 3, false}},
       "......"},
      // a monospaced font's narrow glyphs leave wide paper in their cells,
      // whose middles stand evenly apart
      {"a monospaced word, \"file.c\"",
       {{12, 0, true}, {24, 4, false}, {36, 4, false}, {48, 9, false}, {60, 9, false}, {72, 4, false}},
       "......"},
      // a small proportional font whose glyphs step evenly: the space is
      // a cell of its own
      {"a count and its word, \"4 files\"",
       {{12, 0, true}, {38, 12, false, true}, {52, 3, false}, {66, 3, false}, {80, 3, false}, {94, 4, false}},
       ".s...."},
      // but not between letters: a symbol's box may take in the space
      // before it, its middle far from its glyph's
      {"a monospaced word whose first box is too wide, \"okay\"",
       {{12, 0, true}, {26, 4, false}, {40, 4, false}, {49, 0, true}, {98, 17, false}, {112, 4, false},
        {126, 4, false}, {140, 4, false}},
       "........"},
  };
  for (const Case& c : cases) EXPECT_EQ(spaced(spaces_in_words(c.line, 14)), c.expected) << c.name;
}

TEST(InkSpaces, AUnitAfterADigitNeedsOnlyANarrowSpace) {
  // "8.6GB" with 8 px of paper before the "G", an x-height of 14
  std::vector<SymbolGap> line = symbols({0, 3, 3, 8, 2}, {true, false, false, false, false}, 10);
  EXPECT_EQ(spaced(spaces_in_words(line, 14)), ".....");
  line[3].unit_after_digit = true;
  EXPECT_EQ(spaced(spaces_in_words(line, 14)), "...s.");
  // a narrower gap, a word's own ("64bit")
  line[3].gap = 5;
  EXPECT_EQ(spaced(spaces_in_words(line, 14)), ".....");
}

// Cells of a list drawn at `points` px in `font`, each `step` px after the
// one before, read as a screen read reads them (enlarged twice, the screen
// beside): each cell's line.
std::vector<std::string> read_cells(const std::string& font, int points, const std::vector<std::string>& cells,
                                    int step = 78) {
  namespace fx = kiv::text_fixtures;
  fx::TempFolder folder;
  const std::string small = (folder / "units.png").string();
  const std::string large = (folder / "units-2x.png").string();
  std::vector<std::string> args{"convert", "-size", "480x40", "xc:white", "-font", font, "-pointsize",
                                std::to_string(points), "-fill", "black"};
  for (std::size_t i = 0; i < cells.size(); ++i)
    args.insert(args.end(), {"-annotate", "+" + std::to_string(10 + step * static_cast<int>(i)) + "+24", cells[i]});
  args.insert(args.end(), {"-depth", "8", small});
  if (fx::run_tool(args).exit_code != 0) return {"drawing failed"};
  if (fx::run_tool({"convert", small, "-filter", "Triangle", "-resize", "200%", "-depth", "8", large}).exit_code != 0)
    return {"enlarging failed"};
  const auto screen = std::make_shared<const RgbaImage>(RgbaImage{480, 40, fx::rgba_of_png(small)});
  auto read = make_tesseract_recognition()->recognize(RgbaImage{960, 80, fx::rgba_of_png(large)},
                                                      {{"en-US"}, {}, screen});
  if (!read.ok()) return {"recognition failed: " + read.error().message};
  std::vector<std::string> texts;
  for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
  return texts;
}

// A calendar's header: day names set close in narrow columns, a capital
// after the small letter before it.
TEST(InkSpaces, DayNamesInNarrowColumnsStayApart) {
  const std::vector<std::string> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  EXPECT_EQ(read_cells("DejaVu-Sans", 11, days, 28), std::vector<std::string>{"Mon Tue Wed Thu Fri Sat Sun"});
  // closer still: the paper before a capital narrower than a space, the
  // other words' columns show where the next starts
  const std::vector<std::string> tags = {"Bid", "Top", "Mud", "Toe", "Kid", "Tax"};
  EXPECT_EQ(read_cells("DejaVu-Sans", 11, tags, 24), std::vector<std::string>{"Bid Top Mud Toe Kid Tax"});
}

// Cells of a list drawn in DejaVu Sans at 13 px, each a number and its
// unit.
TEST(InkSpaces, NumbersKeepTheSpaceBeforeTheirUnits) {
  const std::vector<std::string> cells = {"63.1 %", "27 d", "4.8 s", "0 B", "9 h", "7 ms"};
  EXPECT_EQ(read_cells("DejaVu-Sans", 13, cells), cells);
}

// A small font's space is narrower than three quarters of its x-height;
// a number's unit keeps it.
TEST(InkSpaces, NumbersKeepASmallFontsNarrowSpaceBeforeTheirUnits) {
  const std::vector<std::string> cells = {"3.7 MB", "5.1 KB", "8.6 GB"};
  for (const char* font : {"Liberation-Sans", "Nimbus-Sans"}) EXPECT_EQ(read_cells(font, 11, cells), cells) << font;
}

// A small "s" after a number, as high as a small letter, is no "5".
TEST(InkSpaces, AUnitsSmallSAfterANumberIsNoFive) {
  const std::vector<std::string> cells = {"3.7 MB", "6.3 s", "8.6 GB"};
  for (const int size : {11, 12}) EXPECT_EQ(read_cells("DejaVu-Sans", size, cells), cells) << size;
}

}  // namespace
}  // namespace kiv::text_recognition
