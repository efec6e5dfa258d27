// A diff's removed and added rows, their "-" or "+" four cells or more
// before the row's text, in two monospaced fonts, black or coloured on a
// light ground: each row is read with its sign, so that removed and added
// rows read apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enlarged_reading.hpp"

namespace kiv::text_recognition {
namespace {

struct SignedRows {
  const char* font;
  const char* removed_ink;
  const char* added_ink;
};

TEST(RowSigns, ADiffsRowsAreReadWithTheirSigns) {
  for (const SignedRows& rows : {SignedRows{"Liberation Mono 10", "black", "black"},
                                 SignedRows{"Liberation Mono 11", "#cd0000", "#00cd00"},
                                 SignedRows{"DejaVu Sans Mono 10", "black", "black"},
                                 SignedRows{"DejaVu Sans Mono 11", "#cd0000", "#00a000"}}) {
    SCOPED_TRACE(std::string(rows.font) + " in " + rows.removed_ink);
    const std::string removed = std::string("<span foreground=\"") + rows.removed_ink + "\">";
    const std::string added = std::string("<span foreground=\"") + rows.added_ink + "\">";
    const std::string markup = std::string("<span font=\"") + rows.font + "\" foreground=\"black\">" +
                               "@@ -8,4 +8,5 @@ int tally(void)\n" + " {\n" + removed +
                               "-    total = base;</span>\n" + added + "+    total = base * rate;</span>\n" + added +
                               "+        round_up(total);</span>\n" + "     return total;\n" + removed +
                               "-    fee = 2;</span>\n" + "</span>";
    const std::vector<std::string> texts = read_pango_enlarged_twice(markup, "white");
    for (const std::string line :
         {"- total = base;", "+ total = base * rate;", "+ round_up(total);", "- fee = 2;"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line << " in "
                                                                           << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace kiv::text_recognition
