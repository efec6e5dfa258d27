#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kiv/cli_common/table.hpp"
#include "kiv/cli_common/table_value.hpp"

namespace kiv::cli_common {
namespace {

struct WindowRow {
  std::string title;
  std::uint32_t id;
  bool focused;
  std::uint64_t pid;
  std::optional<std::string> app;

  static std::vector<Column> columns(const TableOptions& options) {
    std::vector<Column> columns = {{"WINDOW"}, {"TITLE"}, {"FOCUSED"}};
    if (options.wide) {
      columns.push_back({"PID"});
      columns.push_back({"APP"});
    }
    return columns;
  }

  static std::vector<std::string> cells(const WindowRow& row, const TableOptions& options) {
    std::vector<std::string> cells = {table_value(row.id), table_value(row.title),
                                      table_value(row.focused)};
    if (options.wide) {
      cells.push_back(table_value(row.pid));
      cells.push_back(row.app ? table_value(*row.app) : table_value("-"));
    }
    return cells;
  }
};

static_assert(TableRow<WindowRow>);
static_assert(!TableRow<std::string>);

const std::vector<WindowRow> kWindows = {
    {"Terminal", 4194307, true, 1234567, "xterm"},
    {"KIV sample window", 12, false, 42, std::nullopt},
};

struct Case {
  const char* name;
  std::vector<WindowRow> rows;
  const char* empty_message;  // null: none
  bool wide;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderTest : public testing::TestWithParam<Case> {};

TEST_P(RenderTest, DrawsRows) {
  const Case& c = GetParam();
  TableOptions options;
  if (c.empty_message) options.empty_message = c.empty_message;
  options.wide = c.wide;
  EXPECT_EQ(render(c.rows, options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTest,
    testing::Values(
        Case{"narrow", kWindows, nullptr, false,
             "WINDOW   TITLE              FOCUSED\n"
             "4194307  Terminal           true\n"
             "12       KIV sample window  false"},
        Case{"wide_adds_columns", kWindows, nullptr, true,
             "WINDOW   TITLE              FOCUSED  PID      APP\n"
             "4194307  Terminal           true     1234567  xterm\n"
             "12       KIV sample window  false    42       -"},
        Case{"empty_with_message", {}, "(no windows)", true,
             "WINDOW  TITLE  FOCUSED  PID  APP\n(no windows)"}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kiv::cli_common
