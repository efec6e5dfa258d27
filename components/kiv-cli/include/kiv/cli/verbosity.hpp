#pragma once
// Verbosity counting, the diagnostics it switches on, and the exit status.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/cli/command_result.hpp"

namespace kiv::cli {

// Counts -v/--verbose over raw arguments (argument 0 excluded), wherever
// they stand, saturating at 255.
std::uint8_t verbosity(const std::vector<std::string>& arguments);

// "info", "debug" or "trace" for a level above 0; nothing for 0.
std::optional<std::string> diagnostics_level_name(std::uint8_t level);

// "off,kiv_cli=<level name>" for a level above 0.
std::optional<std::string> diagnostics_filter(std::uint8_t level);

// Installs the diagnostics writer on standard error; nothing at level 0.
void init_diagnostics(std::uint8_t level);

// An exit code passes through; an error is printed as "error: {}\n" and
// gives 1.
int exit_status(const CommandResult& result);

}  // namespace kiv::cli
