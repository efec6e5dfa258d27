#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Command;

Command mcp_command() {
  Command command("mcp");
  command.about = "Expose core KIV capabilities through MCP";
  command.subcommand_required = true;
  Command serve("serve");
  serve.about = "Serve MCP over standard input and output";
  command.subcommand(std::move(serve));
  return command;
}

}  // namespace kiv::cli::commands
