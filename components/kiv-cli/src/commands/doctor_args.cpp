#include "kiv/cli/commands/family_args.hpp"
#include "kiv/cli/commands/trees.hpp"

namespace kiv::cli::commands {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

Command doctor_command() {
  Command command("doctor");
  command.about = "Inspect the permissions needed by local desktop automation";
  command.after_long_help =
      "Examples:\n"
      "  # Print a human-readable permission report\n"
      "  kiv doctor\n"
      "\n"
      "  # Print a machine-readable permission report\n"
      "  kiv doctor --json";
  command.arg(Arg::flag("json", "json").about("Render the permission report as JSON"));
  return command;
}

namespace doctor {
DoctorArgs DoctorArgs::from_matches(const kiv::base::cli::Matches& matches) {
  return DoctorArgs{matches.flag("json")};
}
}  // namespace doctor

}  // namespace kiv::cli::commands
