#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Command;

Command plugin_command() {
  Command command("plugin");
  command.about = "Inspect external kiv-* command plugins visible on PATH";
  command.subcommand_required = true;
  Command list("list");
  list.about = "List external kiv-* executables visible on PATH";
  command.subcommand(std::move(list));
  return command;
}

}  // namespace kiv::cli::commands
