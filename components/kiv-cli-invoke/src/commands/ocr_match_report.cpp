#include "kiv/cli_invoke/commands/ocr.hpp"

#include "commands/report_texts.hpp"
#include "kiv/cli_common/table_value.hpp"

namespace kiv::cli_invoke::commands::ocr {

using kiv::cli_common::Column;
using kiv::cli_common::TableOptions;

namespace {

constexpr std::uint64_t kTextMaxWidth = 48;

// One entry per column; only TEXT is limited.
std::vector<std::optional<std::uint64_t>> max_widths(const std::vector<std::string>& headers) {
  std::vector<std::optional<std::uint64_t>> widths;
  for (const std::string& header : headers) {
    widths.push_back(header == "TEXT" ? std::optional<std::uint64_t>(kTextMaxWidth) : std::nullopt);
  }
  return widths;
}

template <typename R>
InvokeReport report_of(const std::vector<R>& rows, std::size_t count) {
  InvokeReport report;
  report.fields.push_back(InvokeReportField::make("Result", std::to_string(count) + " text match(es)"));
  for (bool wide : {false, true}) {
    TableOptions options;
    options.wide = wide;
    InvokeReportTable table = InvokeReportTable::from_rows(rows, options);
    table.max_widths = max_widths(table.headers);
    (wide ? report.wide_tables : report.tables).push_back(std::move(table));
  }
  return report;
}

}  // namespace

MatchRow MatchRow::from(const kiv::driver_common::OcrMatch& match, std::uint64_t index) {
  return MatchRow{match.text, centre_text(match.bounds), frame_text(match.bounds), index, match.confidence};
}

std::vector<Column> MatchRow::columns(const TableOptions& options) {
  std::vector<Column> columns{{"IDX"}, {"TEXT"}, {"POINT"}, {"BOUNDS"}};
  if (options.wide) columns.push_back({"CONF"});
  return columns;
}

std::vector<std::string> MatchRow::cells(const MatchRow& row, const TableOptions& options) {
  std::vector<std::string> cells{kiv::cli_common::table_value(static_cast<unsigned long long>(row.index)),
                                 row.text, row.point, row.bounds};
  if (options.wide) cells.push_back(three_decimals(row.confidence));
  return cells;
}

std::vector<Column> SelectedMatchRow::columns(const TableOptions& options) {
  std::vector<Column> columns{{"SEL"}};
  for (const Column& column : MatchRow::columns(options)) columns.push_back(column);
  return columns;
}

std::vector<std::string> SelectedMatchRow::cells(const SelectedMatchRow& row, const TableOptions& options) {
  std::vector<std::string> cells{row.selected};
  for (std::string& cell : MatchRow::cells(row.match, options)) cells.push_back(std::move(cell));
  return cells;
}

InvokeReport match_report(const std::vector<kiv::driver_common::OcrMatch>& matches,
                          std::optional<std::size_t> selected) {
  std::vector<MatchRow> rows;
  rows.reserve(matches.size());
  for (std::size_t i = 0; i < matches.size(); ++i) rows.push_back(MatchRow::from(matches[i], i));
  if (!selected) return report_of(rows, matches.size());

  std::vector<SelectedMatchRow> marked;
  marked.reserve(rows.size());
  for (MatchRow& row : rows) {
    const char* mark = row.index == *selected ? "*" : "";
    marked.push_back(SelectedMatchRow{std::move(row), mark});
  }
  return report_of(marked, matches.size());
}

}  // namespace kiv::cli_invoke::commands::ocr
