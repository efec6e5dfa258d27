#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kiv/cli_common/table.hpp"

namespace kiv::cli_common {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  const char* empty_message;  // null: none
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kDeviceHeaders = {"DEVICE ID", "NAME",   "PLATFORM",
                                                 "LOCAL",     "STATUS", "PROFILE"};

class RenderTableTest : public testing::TestWithParam<Case> {};

TEST_P(RenderTableTest, DrawsExpectedText) {
  const Case& c = GetParam();
  TableOptions options;
  if (c.empty_message) options.empty_message = c.empty_message;
  EXPECT_EQ(render_table(c.headers, c.rows, options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTableTest,
    testing::Values(
        Case{"no_rows_with_message", kDeviceHeaders, {}, "(no devices)",
             "DEVICE ID  NAME  PLATFORM  LOCAL  STATUS  PROFILE\n(no devices)"},
        Case{"no_rows_without_message", kDeviceHeaders, {}, nullptr,
             "DEVICE ID  NAME  PLATFORM  LOCAL  STATUS  PROFILE"},
        Case{"message_ignored_with_rows", {"A", "B"}, {{"x", "y"}}, "(none)",
             "A  B\nx  y"},
        Case{"empty_message_text", {"A"}, {}, "", "A\n"},
        Case{"columns_as_wide_as_widest_cell",
             {"ID", "NAME"},
             {{"1", "alpha"}, {"12345", "b"}},
             nullptr,
             "ID     NAME\n1      alpha\n12345  b"},
        Case{"header_wider_than_cells", {"IDENTIFIER", "X"}, {{"a", "b"}}, nullptr,
             "IDENTIFIER  X\na           b"},
        Case{"empty_first_cell_loses_alignment",
             {"NAME", "STATUS"},
             {{"", "online"}, {"box", "offline"}},
             nullptr,
             "NAME  STATUS\nonline\nbox   offline"},
        Case{"empty_column_is_one_wide", {"", "B"}, {{"", "x"}}, nullptr, "B\nx"},
        Case{"empty_middle_cell_keeps_padding",
             {"A", "B", "C"},
             {{"a", "", "c"}},
             nullptr,
             "A  B  C\na     c"},
        Case{"multi_line_cell",
             {"NAME", "NOTE", "STATE"},
             {{"one", "first\nsecond line", "ok"}, {"two", "x", "done"}},
             nullptr,
             "NAME  NOTE         STATE\n"
             "one   first        ok\n"
             "second line\n"
             "two   x            done"},
        Case{"multi_line_in_first_and_last_columns",
             {"A", "B"},
             {{"a1\na2\na3", "b1\nb2"}},
             nullptr,
             "A   B\na1  b1\na2  b2\na3"},
        Case{"trailing_line_break_adds_blank_line", {"A", "B"}, {{"x\n", "y"}}, nullptr,
             "A  B\nx  y\n"},
        Case{"cjk_counts_two_columns",
             {"NAME", "ID"},
             {{"日本語", "1"}, {"ab", "2"}},
             nullptr,
             "NAME    ID\n日本語  1\nab      2"},
        Case{"combining_mark_counts_zero",
             {"NAME", "ID"},
             {{"cafe\xCC\x81", "1"}, {"x", "2"}},
             nullptr,
             "NAME  ID\ncafe\xCC\x81  1\nx     2"},
        Case{"emoji_counts_two", {"E", "N"}, {{"\xF0\x9F\x98\x80", "1"}}, nullptr,
             "E   N\n\xF0\x9F\x98\x80  1"},
        Case{"cells_keep_inner_blanks_and_lose_outer_ones",
             {"A", "B"},
             {{"  two words", "tail  "}},
             nullptr,
             "A            B\ntwo words  tail"},
        Case{"unicode_blanks_trimmed", {"A"}, {{"\xE3\x80\x80x\xC2\xA0"}}, nullptr, "A\nx"},
        Case{"short_row_padded_with_blanks", {"A", "B", "C"}, {{"1"}}, nullptr, "A  B  C\n1"},
        Case{"long_row_adds_unnamed_columns", {"A"}, {{"1", "2"}}, nullptr, "A\n1  2"}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kiv::cli_common
