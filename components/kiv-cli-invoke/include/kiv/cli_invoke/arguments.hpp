#pragma once
// The per-command argument records of the invoke commands: their own
// command-line arguments, their reading from parser matches, and the flat
// argument map in both directions.

#include <any>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/base/result.hpp"

namespace kiv::cli_invoke {

// Argument names in kebab-case mapped to their value texts.
using ArgumentMap = std::map<std::string, std::string>;

struct CommandArguments {
  std::string_view command_id;  // e.g. "input.clickPoint"
  // Adds the command's own arguments (not the shared invoke options) and
  // its examples text.
  void (*define)(kiv::base::cli::Command& command);
  // The typed record from the matches of one parse.
  kiv::base::Result<std::any, std::string> (*from_matches)(const kiv::base::cli::Matches& matches);
  // Typed record to argument map.
  kiv::base::Result<ArgumentMap, std::string> (*encode)(const std::any& record);
  // Argument map to typed record; snake_case keys stand for their kebab-case
  // option names when those are absent; unknown keys are ignored.
  kiv::base::Result<std::any, std::string> (*decode)(const ArgumentMap& map);
};

// All 35 commands, in registry order.
const std::vector<CommandArguments>& all_command_arguments();
const CommandArguments* find_command_arguments(std::string_view command_id);

}  // namespace kiv::cli_invoke
