#pragma once
// The root dispatcher: parses the root command line and runs one thing.

#include <string>
#include <vector>

#include "kiv/cli/command_result.hpp"

namespace kiv::cli {

class Runtime;

// `arguments` are the raw process arguments without argument 0.
CommandResult run_os(const std::vector<std::string>& arguments, Runtime& runtime);

}  // namespace kiv::cli
