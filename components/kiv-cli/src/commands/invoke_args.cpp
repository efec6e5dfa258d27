#include "kiv/cli/commands/family_args.hpp"
#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

// The invoke registry parses its own words, help requests included, so the
// command takes everything after it unparsed.
Command invoke_command() {
  Command command("invoke");
  command.about = "Invoke one core computer-use capability and record its run";
  command.disable_help_flag = true;
  command.arg(Arg::positional("arguments", "ARGUMENTS")
                  .about("Command id and command-specific arguments, parsed by the invoke registry")
                  .take_rest());
  return command;
}

namespace invoke {
InvokeArgs InvokeArgs::from_matches(const kiv::base::cli::Matches& matches) {
  return InvokeArgs{matches.values("arguments")};
}
}  // namespace invoke

}  // namespace kiv::cli::commands
