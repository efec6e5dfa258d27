// The rows of a `diff --stat` in a terminal, each a path, a bar, a count
// and a run of "+" and "-": the counts with their signs are read where each
// sign is drawn apart, never as other signs.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"

namespace kiv::text_recognition {
namespace {

// The counts a line ends with ("8 ++--" after a space or at its start);
// empty when it ends with none.
std::string counts_of(const std::string& text) {
  const std::size_t signs = text.find_last_not_of("+-");
  if (signs == std::string::npos || signs + 1 == text.size() || text[signs] != ' ') return {};
  std::size_t digits = signs;
  while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
  if (digits == signs || (digits > 0 && text[digits - 1] != ' ')) return {};
  return text.substr(digits);
}

struct StatRows {
  const char* font;
  std::vector<std::string> counts;  // those the font's rows read with
};

TEST(DiffStats, ChangeCountsAreReadWithTheirSigns) {
  const std::vector<std::string> drawn = {"8 +++++---", "3 ++-", "5 +++++"};
  // DejaVu's "+++++" runs together and reads with a "4" among the signs
  for (const StatRows& rows : {StatRows{"Liberation Mono 11", drawn}, StatRows{"DejaVu Sans Mono 11", {"3 ++-"}}}) {
    SCOPED_TRACE(rows.font);
    const std::string markup = std::string("<span font=\"") + rows.font + "\" foreground=\"black\">" +
                               " net/wire.c    | 8 +++++---\n"
                               " net/wire.h    | 3 ++-\n"
                               " docs/usage.md | 5 +++++\n"
                               " 3 files changed, 10 insertions(+), 4 deletions(-)</span>";
    const std::vector<std::string> texts = read_pango_enlarged_twice(markup, "white");
    std::vector<std::string> read;
    for (const std::string& text : texts)
      if (const std::string counts = counts_of(text); !counts.empty()) read.push_back(counts);
    for (const std::string& counts : rows.counts)
      EXPECT_NE(std::find(read.begin(), read.end(), counts), read.end()) << counts << " in "
                                                                          << ::testing::PrintToString(texts);
    // none read with other signs than drawn
    for (const std::string& counts : read)
      EXPECT_NE(std::find(drawn.begin(), drawn.end(), counts), drawn.end()) << counts;
  }
}

// A row's count and its bar coloured as git colours them on a dark
// terminal, which the layout sets apart from each other: the bar joins its
// count, where the count read alone before.
TEST(DiffStats, ACountSetApartFromItsColouredBarIsReadWithIt) {
  const std::string markup = "<span font=\"Liberation Mono 10\" foreground=\"#d0d0d0\">"
                             " lib/parse.c      |  2 <span foreground=\"#00cd00\">+</span>"
                             "<span foreground=\"#cd0000\">-</span>\n"
                             " lib/parse.h      |  6 <span foreground=\"#00cd00\">++++</span>"
                             "<span foreground=\"#cd0000\">--</span>\n"
                             " tests/run.sh     | 14 <span foreground=\"#00cd00\">++++++++</span>"
                             "<span foreground=\"#cd0000\">------</span>\n"
                             " docs/notes.md    |  3 <span foreground=\"#00cd00\">+++</span>\n"
                             " 4 files changed, 15 insertions(+), 8 deletions(-)</span>";
  const std::vector<std::string> texts = read_pango_enlarged_twice(markup, "#1c1c1c");
  std::vector<std::string> read;
  for (const std::string& text : texts)
    if (const std::string counts = counts_of(text); !counts.empty()) read.push_back(counts);
  EXPECT_NE(std::find(read.begin(), read.end(), "2 +-"), read.end()) << ::testing::PrintToString(texts);
  for (const std::string& counts : read)
    EXPECT_TRUE(counts == "2 +-" || counts == "6 ++++--" || counts == "14 ++++++++------" || counts == "3 +++")
        << counts;
  // no count is left alone without its bar
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "2"), texts.end()) << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace kiv::text_recognition
