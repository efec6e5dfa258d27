#pragma once
// `kiv runner`: Runners created, listed, shown and stopped and the
// RunnerClasses listed on the selected daemon, printed as table rows or
// JSON objects.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli/command_result.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/network/family_entries.hpp"

namespace kiv::cli::commands::runner {

struct RunnerTableRow {
  std::string runner_id;
  std::string runner_class;
  std::string phase;
  std::optional<std::uint32_t> process_id;
  std::optional<std::string> device_id;
  std::string lifecycle;
  std::uint64_t operations = 0;

  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const RunnerTableRow& row, const kiv::cli_common::TableOptions& options);
};

struct RunnerClassTableRow {
  std::string runner_class;
  std::string name;
  bool available = false;
  std::optional<std::string> device_id;
  std::string lifecycles;

  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const RunnerClassTableRow& row, const kiv::cli_common::TableOptions& options);
};

// The first 12 characters of an ID without its hyphens.
std::string short_id(const std::string& id);
kiv::base::Json labels_json(const std::map<std::string, std::string>& labels);

// "UNSPECIFIED", "STARTING", …; a number outside 0 to 5 is UNSPECIFIED.
std::string phase_name(int phase);
// The JSON text ("RUNNER_LIFECYCLE_UNLESS_IDLE") or the table text
// ("unless-idle") of a RunnerLifecycle number.
std::string lifecycle_name(int lifecycle, bool json);

RunnerTableRow runner_table_row(const kiv::network::RunnerRecord& runner);
RunnerClassTableRow runner_class_table_row(const kiv::network::RunnerClassRecord& runner_class);
kiv::base::Json runner_json(const kiv::network::RunnerRecord& runner);
kiv::base::Json runner_class_json(const kiv::network::RunnerClassRecord& runner_class);

std::string runner_text(const kiv::network::RunnerRecord& runner, bool json);
std::string runners_text(const std::vector<kiv::network::RunnerRecord>& runners, bool json);
std::string runner_classes_text(const std::vector<kiv::network::RunnerClassRecord>& classes, bool json);
CommandResult print_runner(const kiv::network::RunnerRecord& runner, bool json);

// The parsed `kiv runner …` and the root selection.
CommandResult run(const kiv::base::cli::Matches& matches, const RootSelection& selection);

}  // namespace kiv::cli::commands::runner
