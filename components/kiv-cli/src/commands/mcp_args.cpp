#include "kiv/cli/commands/family_args.hpp"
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

namespace kiv::cli::commands::mcp {
kiv::base::Result<McpArgs> McpArgs::from_matches(const kiv::base::cli::Matches& matches) {
  const std::string* name = matches.subcommand_name();
  if (name != nullptr && *name == "serve") return McpArgs{McpCommand::Serve};
  return kiv::base::err(std::string("mcp requires a subcommand"));
}
}  // namespace kiv::cli::commands::mcp
