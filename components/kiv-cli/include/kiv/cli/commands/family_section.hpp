#pragma once
// The command families' daemon side, reached through the network module,
// and the printing they share.

#include <cstdio>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli/command_result.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/network/family_entries.hpp"

namespace kiv::cli::commands::family {

// The section, loading the module on first use; the error is the loader's
// text naming the paths tried.
kiv::base::Result<const kiv::network::FamilyEntries*, std::string> family_entries();

// Writes the text to standard output; a failed write fails the command.
CommandResult print_text(const std::string& text);

// The rows as a table and a line break; the note under the header when
// there are none.
template <kiv::cli_common::TableRow R>
std::string table_text(const std::vector<R>& rows, const std::string& note) {
  kiv::cli_common::TableOptions options;
  options.empty_message = note;
  return kiv::cli_common::render(rows, options) + "\n";
}

template <kiv::cli_common::TableRow R>
CommandResult print_table(const std::vector<R>& rows, const std::string& note) {
  return print_text(table_text(rows, note));
}

// Pretty JSON and a line break.
CommandResult print_json(const kiv::base::Json& value);

// "UNSPECIFIED" → "unspecified"; lifecycles also "_" → "-".
std::string table_name(std::string_view name, bool lifecycle = false);

}  // namespace kiv::cli::commands::family
