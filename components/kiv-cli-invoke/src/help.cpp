#include "kiv/cli_invoke/help.hpp"

#include <algorithm>

namespace kiv::cli_invoke {
namespace {

constexpr std::string_view kIntroduction =
    "Invoke typed computer-use operations through KIV's shared local and remote execution model.\n"
    "\n"
    "Each invocation creates or joins a Run, calls one registered operation, and records its result and "
    "artifacts through the same execution path used by other frontends.\n"
    "\n"
    "Examples:\n"
    "  # List displays on the local Device\n"
    "  kiv invoke display.list\n"
    "\n"
    "  # Run the same operation on a paired Device\n"
    "  kiv --device <NAME> invoke display.list\n"
    "\n"
    "  # Inspect command-specific arguments and examples\n"
    "  kiv invoke screen.findText --help\n"
    "\n"
    "Usage:\n"
    "  kiv invoke <COMMAND> [OPTIONS]\n"
    "\n"
    "Commands:\n";

constexpr std::string_view kOptions =
    "\n"
    "Options:\n"
    "  --target <TARGET>    Select a command-supported target; see command help for accepted types\n"
    "  --dry-run            Validate without performing the operation\n"
    "  --store-root <PATH>  Persist the recorded run under this directory\n"
    "  --no-overlay         Disable live visual overlay presentation\n"
    "  --json               Render machine-readable JSON output\n"
    "  --detail             Include diagnostic detail in human output\n"
    "  --wide               Include extra columns in human table output\n"
    "\n"
    "Use \"kiv invoke <COMMAND> --help\" for command-specific options.\n";

void append_row(std::string& out, std::string_view name, std::size_t width, std::string_view about) {
  out += "  ";
  out += name;
  if (name.size() < width) out.append(width - name.size(), ' ');
  out += about;
  out += '\n';
}

}  // namespace

void collect_commands(const CommandGroup& group, std::vector<const InvokeCommand*>& commands) {
  for (const CommandNode& node : group.nodes) {
    if (const auto* command = std::get_if<InvokeCommand>(&node.value)) {
      commands.push_back(command);
    } else {
      collect_commands(*std::get<std::shared_ptr<const CommandGroup>>(node.value), commands);
    }
  }
}

std::string render_help_index(const InvokeRegistry& registry) {
  std::vector<const InvokeCommand*> commands;
  for (const CommandGroup& group : registry.groups) collect_commands(group, commands);

  std::size_t longest = std::string_view("help").size();
  for (const InvokeCommand* command : commands) longest = std::max(longest, command->id.size());
  const std::size_t width = longest + 2;

  std::string out(kIntroduction);
  for (const InvokeCommand* command : commands) append_row(out, command->id, width, command->about);
  append_row(out, "help", width, "Print help for invoke or one command");
  out += kOptions;
  return out;
}

std::string render_command_help(const InvokeCommand& command) {
  kiv::base::cli::Command definition = with_invoke_context(command.cli_command(), command.target_policy);
  return kiv::base::cli::render_help(definition, true);
}

}  // namespace kiv::cli_invoke
