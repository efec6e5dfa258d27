// Rows and JSON objects of `kiv run`.
#include "kiv/cli/commands/family_section.hpp"
#include "kiv/cli/commands/run.hpp"
#include "kiv/cli/commands/runner.hpp"

namespace kiv::cli::commands::run {

std::vector<kiv::cli_common::Column> RunTableRow::columns(const kiv::cli_common::TableOptions&) {
  return {{"RUN ID"}, {"PHASE"}, {"DEVICE IDS"}};
}

std::vector<std::string> RunTableRow::cells(const RunTableRow& row, const kiv::cli_common::TableOptions&) {
  return {row.run_id, row.phase, row.device_ids};
}

std::string phase_name(int phase) {
  switch (phase) {
    case 1: return "PENDING";
    case 2: return "RUNNING";
    case 3: return "SUCCEEDED";
    case 4: return "FAILED";
    case 5: return "CANCELED";
    default: return "UNSPECIFIED";
  }
}

RunTableRow run_table_row(const kiv::network::RunRecord& run) {
  std::string devices;
  for (const auto& device : run.device_ids) devices += (devices.empty() ? "" : ",") + runner::short_id(device);
  return {runner::short_id(run.run_id), family::table_name(phase_name(run.phase)), devices};
}

kiv::base::Json run_json(const kiv::network::RunRecord& run) {
  kiv::base::Json out = kiv::base::Json::object();
  if (run.created_at) {
    kiv::base::Json created = kiv::base::Json::object();
    created["nanos"] = run.created_at->nanos;
    created["seconds"] = run.created_at->seconds;
    out["created_at"] = std::move(created);
  } else {
    out["created_at"] = nullptr;
  }
  kiv::base::Json devices = kiv::base::Json::array();
  for (const auto& device : run.device_ids) devices.push_back(device);
  out["device_ids"] = std::move(devices);
  out["labels"] = runner::labels_json(run.labels);
  out["phase"] = "RUN_PHASE_" + phase_name(run.phase);
  out["run_id"] = run.run_id;
  return out;
}

std::string run_text(const kiv::network::RunRecord& run, bool json) {
  if (json) return kiv::base::to_json_pretty(run_json(run)) + "\n";
  return family::table_text(std::vector<RunTableRow>{run_table_row(run)}, "");
}

std::string runs_text(const std::vector<kiv::network::RunRecord>& runs, bool json) {
  if (json) {
    kiv::base::Json out = kiv::base::Json::array();
    for (const auto& run : runs) out.push_back(run_json(run));
    return kiv::base::to_json_pretty(out) + "\n";
  }
  std::vector<RunTableRow> rows;
  for (const auto& run : runs) rows.push_back(run_table_row(run));
  return family::table_text(rows, "(no runs)");
}

CommandResult print_run(const kiv::network::RunRecord& run, bool json) { return family::print_text(run_text(run, json)); }

}  // namespace kiv::cli::commands::run
