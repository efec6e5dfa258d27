#pragma once
// `kiv run`: Runs created, listed, shown and stopped on the selected daemon,
// printed as table rows or JSON objects.

#include <string>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/base/json.hpp"
#include "kiv/cli/command_result.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/network/family_entries.hpp"

namespace kiv::cli::commands::run {

struct RunTableRow {
  std::string run_id;
  std::string phase;
  std::string device_ids;

  static std::vector<kiv::cli_common::Column> columns(const kiv::cli_common::TableOptions& options);
  static std::vector<std::string> cells(const RunTableRow& row, const kiv::cli_common::TableOptions& options);
};

// "UNSPECIFIED", "PENDING", …; a number outside 0 to 5 is UNSPECIFIED.
std::string phase_name(int phase);

RunTableRow run_table_row(const kiv::network::RunRecord& run);
kiv::base::Json run_json(const kiv::network::RunRecord& run);
// The Run as a one-row table, or as its JSON object.
std::string run_text(const kiv::network::RunRecord& run, bool json);
std::string runs_text(const std::vector<kiv::network::RunRecord>& runs, bool json);
CommandResult print_run(const kiv::network::RunRecord& run, bool json);

// The parsed `kiv run …` and the root selection.
CommandResult run(const kiv::base::cli::Matches& matches, const RootSelection& selection);

}  // namespace kiv::cli::commands::run
