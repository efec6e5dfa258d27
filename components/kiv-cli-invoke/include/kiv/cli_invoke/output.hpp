#pragma once
// The success of an invoke command: its JSON result, an optional human
// report and the artifacts it recorded.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::cli_invoke {

struct InvokeReportField {
  std::string label;
  std::string value;

  static InvokeReportField make(std::string label, std::string value) {
    return InvokeReportField{std::move(label), std::move(value)};
  }
};

struct InvokeReportTableRow {
  std::vector<std::string> cell_texts;
};

struct InvokeReportTable {
  std::vector<std::string> headers;
  std::vector<InvokeReportTableRow> rows;
  // Upper width limit per column position; absent means no limit.
  std::vector<std::optional<std::uint64_t>> max_widths;

  template <kiv::cli_common::TableRow R>
  static InvokeReportTable from_rows(const std::vector<R>& rows, const kiv::cli_common::TableOptions& options) {
    InvokeReportTable table;
    for (const kiv::cli_common::Column& column : std::vector<kiv::cli_common::Column>(R::columns(options))) {
      table.headers.emplace_back(column.header);
    }
    table.rows.reserve(rows.size());
    for (const R& row : rows) table.rows.push_back(InvokeReportTableRow{R::cells(row, options)});
    return table;
  }
};

struct InvokeReportSection {
  std::string title;
  std::vector<InvokeReportField> fields;
};

struct InvokeReport {
  std::vector<InvokeReportField> fields;
  std::vector<InvokeReportTable> tables;
  // Printed instead of `tables` under --wide when not empty.
  std::vector<InvokeReportTable> wide_tables;
  std::vector<InvokeReportSection> sections;
};

struct InvokeCommandOutput {
  std::vector<kiv::tracing::ArtifactMetadata> artifacts;
  std::optional<InvokeReport> report;
  std::optional<kiv::base::Json> value;

  // The result record's own JSON form as a generic value, whose objects list
  // their keys sorted; no report, no artifacts.
  template <typename T>
  static kiv::base::Result<InvokeCommandOutput, std::string> from_result(const T& result) {
    InvokeCommandOutput output;
    try {
      output.value = kiv::base::with_sorted_keys(kiv::base::Json(result));
    } catch (const std::exception& error) {
      return kiv::base::err(std::string("failed to serialize invoke result: ") + error.what());
    }
    return output;
  }

  static InvokeCommandOutput with_artifacts(InvokeCommandOutput output,
                                            std::optional<kiv::tracing::ArtifactMetadata> artifact) {
    if (artifact) output.artifacts.push_back(std::move(*artifact));
    return output;
  }
};

}  // namespace kiv::cli_invoke
