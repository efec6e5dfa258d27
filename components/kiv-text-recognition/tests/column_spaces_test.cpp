// Spaces a row of evenly set columns shows: two columns' words read as one
// word stand apart where the other words' columns say a column starts; a
// word of a line whose words are not set in columns stays whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphs/column_spaces.hpp"

namespace kiv::text_recognition {
namespace {

// A run of glyphs 10 and 14 px apart in turn from `start`, `length` of them, each with
// 2 px of paper before it but the first, which has `before` (a space's
// when it starts a word) and is a capital after a small letter when it
// does not. Glyphs step unevenly across words: no monospaced line.
struct Run {
  int start;
  int length;
  int before = 20;
  bool starts_word = true;
  int body = 0;  // the paper before its first glyph over the small letters' rows
};
std::vector<SymbolGap> line_of(const std::vector<Run>& runs) {
  std::vector<SymbolGap> out;
  for (const Run& run : runs)
    for (int g = 0; g < run.length; ++g) {
      const int middle = run.start + 12 * g - (g % 2 == 1 ? 2 : 0);
      out.push_back(SymbolGap{middle, g == 0 ? run.before : 2, g == 0 && run.starts_word, false,
                              g == 0 && !run.starts_word, middle - 5, g == 0 ? run.body : 0});
    }
  return out;
}

std::string spaced(const std::vector<bool>& flags) {
  std::string out;
  for (const bool f : flags) out += f ? 's' : '.';
  return out;
}

TEST(ColumnSpaces, WordsOfTwoColumnsStandApart) {
  struct Case {
    const char* name;
    std::vector<SymbolGap> line;
    const char* expected;
  } const cases[] = {
      // columns 52 px wide, three glyphs a word: the fourth and fifth
      // words read as one with 6 px of paper between them
      {"two columns read as one word",
       line_of({{10, 3}, {62, 3}, {114, 3}, {166, 3}, {218, 3, 6, false}, {270, 3}, {322, 3}}),
       "............s........"},
      {"the paper between them narrower than between its letters",
       line_of({{10, 3}, {62, 3}, {114, 3}, {166, 3}, {218, 3, 1, false}, {270, 3}, {322, 3}}),
       "....................."},
      // a word not two columns' words: its parts stand apart from the grid
      {"a long word on a line of columns",
       line_of({{10, 3}, {62, 3}, {114, 3}, {166, 3}, {204, 4, 6, false}, {270, 3}, {322, 3}}),
       "......................"},
      // a capital's bar reaching over the paper before it ("dT")
      {"the paper under a capital's bar",
       line_of({{10, 3}, {62, 3}, {114, 3}, {166, 3}, {218, 3, 1, false, 6}, {270, 3}, {322, 3}}),
       "............s........"},
      // a wide word pushed the next off its column: the joined word lies
      // half a column off the grid, each part as long as the other words
      {"a row of day names, one pushed off its column",
       line_of({{10, 3}, {62, 3}, {114, 3}, {166, 3}, {208, 3, 6, false}, {270, 3}, {322, 3}}),
       "............s........"},
      {"a word pushed off its column among words of other lengths",
       line_of({{10, 4}, {62, 2}, {114, 3}, {166, 3}, {208, 3, 6, false}, {270, 3}, {322, 3}}),
       "....................."},
      {"words not in columns", line_of({{10, 2}, {50, 4}, {120, 3}, {166, 3}, {218, 3, 6, false}, {300, 3}}),
       ".................."},
      {"too few columns", line_of({{10, 3}, {62, 3}, {114, 3, 6, false}}), "........."},
  };
  for (const Case& c : cases) EXPECT_EQ(spaced(spaces_of_columns(c.line)), c.expected) << c.name;
}

}  // namespace
}  // namespace kiv::text_recognition
