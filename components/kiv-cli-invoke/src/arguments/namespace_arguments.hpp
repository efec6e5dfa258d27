#pragma once
// The argument entries of each command namespace, in registry order.

#include <vector>

#include "kiv/cli_invoke/arguments.hpp"

namespace kiv::cli_invoke::arguments {

std::vector<CommandArguments> display_arguments();
std::vector<CommandArguments> screen_arguments();
std::vector<CommandArguments> window_arguments();
std::vector<CommandArguments> input_arguments();
std::vector<CommandArguments> app_arguments();
std::vector<CommandArguments> overlay_arguments();
std::vector<CommandArguments> media_control_arguments();
std::vector<CommandArguments> scan_arguments();

}  // namespace kiv::cli_invoke::arguments
