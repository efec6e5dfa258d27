#pragma once
// The human report of text matches shared by the text commands: one
// "Result" field and a table with a row per match.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/cli_common/table.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_common/vision/ocr.hpp"

namespace kiv::cli_invoke::commands::ocr {

// IDX, TEXT, POINT, BOUNDS; the wide table adds CONF.
struct MatchRow {
  std::string text;
  std::string point;   // centre of the bounds, "x,y"
  std::string bounds;  // "x,y wxh"
  std::uint64_t index = 0;
  double confidence = 0;

  static MatchRow from(const kiv::driver_common::OcrMatch& match, std::uint64_t index);
  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const MatchRow& row, const kiv::cli_common::TableOptions& options);
};

// SEL first ("*" on the selected row), then the columns of MatchRow.
struct SelectedMatchRow {
  MatchRow match;
  const char* selected = "";

  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const SelectedMatchRow& row, const kiv::cli_common::TableOptions& options);
};

// "Result" = "{n} text match(es)", the ordinary table and the wide one (the
// TEXT column held to 48 characters). With `selected`, the rows mark it.
InvokeReport match_report(const std::vector<kiv::driver_common::OcrMatch>& matches,
                          std::optional<std::size_t> selected = std::nullopt);

// A blank query would match every line and click whatever text comes
// first: "{command} requires a non-empty query" (both roads); none for
// another query.
std::optional<std::string> blank_click_query(std::string_view command, std::string_view query);

}  // namespace kiv::cli_invoke::commands::ocr
