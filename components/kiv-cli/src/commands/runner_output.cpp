// Rows and JSON objects of `kiv runner`.
#include "kiv/cli/commands/devices.hpp"
#include "kiv/cli/commands/family_section.hpp"
#include "kiv/cli/commands/runner.hpp"
#include "kiv/cli_common/table_value.hpp"

namespace kiv::cli::commands::runner {

namespace {

std::string upper_lifecycle(int lifecycle) {
  switch (lifecycle) {
    case 1: return "EPHEMERAL";
    case 2: return "UNLESS_IDLE";
    case 3: return "UNLESS_SHUTDOWN";
    default: return "UNSPECIFIED";
  }
}

}  // namespace

std::vector<kiv::cli_common::Column> RunnerTableRow::columns(const kiv::cli_common::TableOptions&) {
  return {{"RUNNER ID"}, {"CLASS"}, {"PHASE"}, {"PID"}, {"DEVICE ID"}, {"LIFECYCLE"}, {"OPERATIONS"}};
}

std::vector<std::string> RunnerTableRow::cells(const RunnerTableRow& row, const kiv::cli_common::TableOptions&) {
  return {row.runner_id,
          row.runner_class,
          row.phase,
          row.process_id ? kiv::cli_common::table_value(static_cast<unsigned int>(*row.process_id)) : "-",
          row.device_id.value_or("-"),
          row.lifecycle,
          kiv::cli_common::table_value(static_cast<unsigned long long>(row.operations))};
}

std::vector<kiv::cli_common::Column> RunnerClassTableRow::columns(const kiv::cli_common::TableOptions&) {
  return {{"CLASS"}, {"NAME"}, {"AVAILABLE"}, {"DEVICE ID"}, {"LIFECYCLES"}};
}

std::vector<std::string> RunnerClassTableRow::cells(const RunnerClassTableRow& row,
                                                    const kiv::cli_common::TableOptions&) {
  return {row.runner_class, row.name, kiv::cli_common::table_value(row.available), row.device_id.value_or("-"),
          row.lifecycles};
}

std::string short_id(const std::string& id) { return devices::short_device_id(id); }

kiv::base::Json labels_json(const std::map<std::string, std::string>& labels) {
  kiv::base::Json out = kiv::base::Json::object();
  for (const auto& [key, value] : labels) out[key] = value;  // a std::map is already in byte order
  return out;
}

std::string phase_name(int phase) {
  switch (phase) {
    case 1: return "STARTING";
    case 2: return "READY";
    case 3: return "DRAINING";
    case 4: return "STOPPED";
    case 5: return "FAILED";
    default: return "UNSPECIFIED";
  }
}

std::string lifecycle_name(int lifecycle, bool json) {
  if (json) return "RUNNER_LIFECYCLE_" + upper_lifecycle(lifecycle);
  return family::table_name(upper_lifecycle(lifecycle), true);
}

RunnerTableRow runner_table_row(const kiv::network::RunnerRecord& runner) {
  return {short_id(runner.runner_id),
          runner.runner_class,
          family::table_name(phase_name(runner.phase)),
          runner.process_id,
          short_id(runner.device_id),
          lifecycle_name(runner.lifecycle, false),
          runner.active_operations};
}

RunnerClassTableRow runner_class_table_row(const kiv::network::RunnerClassRecord& runner_class) {
  std::string lifecycles;
  for (int lifecycle : runner_class.supported_lifecycles)
    lifecycles += (lifecycles.empty() ? "" : ",") + lifecycle_name(lifecycle, false);
  std::optional<std::string> device;
  if (runner_class.device_id) device = short_id(*runner_class.device_id);
  return {runner_class.runner_class, runner_class.display_name, runner_class.available, device, lifecycles};
}

kiv::base::Json runner_json(const kiv::network::RunnerRecord& runner) {
  kiv::base::Json out = kiv::base::Json::object();
  out["device_id"] = runner.device_id;
  out["labels"] = labels_json(runner.labels);
  out["phase"] = "RUNNER_PHASE_" + phase_name(runner.phase);
  out["process_id"] = runner.process_id.value_or(0);
  out["runner_class"] = runner.runner_class;
  out["runner_id"] = runner.runner_id;
  return out;
}

kiv::base::Json runner_class_json(const kiv::network::RunnerClassRecord& runner_class) {
  kiv::base::Json out = kiv::base::Json::object();
  out["available"] = runner_class.available;
  out["device_id"] = runner_class.device_id ? kiv::base::Json(*runner_class.device_id) : kiv::base::Json(nullptr);
  out["display_name"] = runner_class.display_name;
  out["runner_class"] = runner_class.runner_class;
  kiv::base::Json lifecycles = kiv::base::Json::array();
  for (int lifecycle : runner_class.supported_lifecycles) lifecycles.push_back(lifecycle_name(lifecycle, true));
  out["supported_lifecycles"] = std::move(lifecycles);
  return out;
}

std::string runner_text(const kiv::network::RunnerRecord& runner, bool json) {
  if (json) return kiv::base::to_json_pretty(runner_json(runner)) + "\n";
  return family::table_text(std::vector<RunnerTableRow>{runner_table_row(runner)}, "");
}

std::string runners_text(const std::vector<kiv::network::RunnerRecord>& runners, bool json) {
  if (json) {
    kiv::base::Json out = kiv::base::Json::array();
    for (const auto& runner : runners) out.push_back(runner_json(runner));
    return kiv::base::to_json_pretty(out) + "\n";
  }
  std::vector<RunnerTableRow> rows;
  for (const auto& runner : runners) rows.push_back(runner_table_row(runner));
  return family::table_text(rows, "(no runners)");
}

std::string runner_classes_text(const std::vector<kiv::network::RunnerClassRecord>& classes, bool json) {
  if (json) {
    kiv::base::Json out = kiv::base::Json::array();
    for (const auto& runner_class : classes) out.push_back(runner_class_json(runner_class));
    return kiv::base::to_json_pretty(out) + "\n";
  }
  std::vector<RunnerClassTableRow> rows;
  for (const auto& runner_class : classes) rows.push_back(runner_class_table_row(runner_class));
  return family::table_text(rows, "(no runner classes)");
}

CommandResult print_runner(const kiv::network::RunnerRecord& runner, bool json) {
  return family::print_text(runner_text(runner, json));
}

}  // namespace kiv::cli::commands::runner
