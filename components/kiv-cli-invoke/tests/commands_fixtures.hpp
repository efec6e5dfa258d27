#pragma once
// Small helpers for the command tests: inputs, scripted overlays and the
// texts of outputs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_overlay/presentation.hpp"

namespace kiv::cli_invoke::commands::testing {

// An input as the flat-map road gives it (no typed record).
inline InvokeCommandInput input_for(std::string command_id, ArgumentMap args = {}) {
  InvokeCommandInput input;
  input.command_id = std::move(command_id);
  input.args = std::move(args);
  return input;
}

// Records what it is asked to show and answers `failure` when set.
struct ScriptedOverlay {
  std::vector<kiv::driver_overlay_common::Overlay> shown;
  std::vector<kiv::driver_overlay_common::ShowOptions> options;
  std::optional<std::string> failure;

  kiv::driver_overlay::OverlayShow show() {
    return [this](const kiv::driver_overlay_common::Overlay& overlay,
                  const kiv::driver_overlay_common::ShowOptions& with) -> kiv::base::Status<std::string> {
      shown.push_back(overlay);
      options.push_back(with);
      if (failure) return kiv::base::err(*failure);
      return kiv::base::Ok{};
    };
  }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

inline Fields fields_of(const InvokeReport& report) {
  Fields fields;
  for (const InvokeReportField& field : report.fields) fields.emplace_back(field.label, field.value);
  return fields;
}

inline std::vector<std::vector<std::string>> cells_of(const InvokeReportTable& table) {
  std::vector<std::vector<std::string>> rows;
  for (const InvokeReportTableRow& row : table.rows) rows.push_back(row.cell_texts);
  return rows;
}

// The failure's code and message, or a marker when the outcome succeeded.
inline std::pair<FailureCode, std::string> failure_of(const InvokeOutcome& outcome) {
  if (outcome.ok()) return {FailureCode::Backend, "<succeeded>"};
  return {outcome.error().code, outcome.error().message};
}

// An output with no value, no report and no artifacts.
inline bool is_empty_output(const InvokeOutcome& outcome) {
  return outcome.ok() && !outcome->value && !outcome->report && outcome->artifacts.empty();
}

}  // namespace kiv::cli_invoke::commands::testing
