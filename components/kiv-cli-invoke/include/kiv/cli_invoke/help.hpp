#pragma once
// The help index of `kiv invoke` and the help page of one command.

#include <string>
#include <vector>

#include "kiv/cli_invoke/registry.hpp"

namespace kiv::cli_invoke {

// Appends the group's commands (nested groups in place) in node order.
void collect_commands(const CommandGroup& group, std::vector<const InvokeCommand*>& commands);

std::string render_help_index(const InvokeRegistry& registry);
std::string render_command_help(const InvokeCommand& command);

}  // namespace kiv::cli_invoke
