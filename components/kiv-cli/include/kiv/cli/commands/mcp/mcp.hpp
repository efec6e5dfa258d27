#pragma once
// `kiv mcp`: the MCP server over standard input and output.

#include <filesystem>

#include "kiv/cli/command_result.hpp"
#include "kiv/cli/commands/family_args.hpp"
#include "kiv/cli/runtime.hpp"

namespace kiv::cli::commands::mcp {

// Serves until the client closes standard input; standard output carries
// MCP messages only.
CommandResult run(const McpArgs& args, const std::filesystem::path& working_directory, Runtime& runtime);

}  // namespace kiv::cli::commands::mcp
