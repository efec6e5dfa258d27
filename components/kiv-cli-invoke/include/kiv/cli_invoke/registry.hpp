#pragma once
// The catalogue of invoke commands, lookup by identifier, and the parse of
// the words after `kiv invoke`.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv/cli_invoke/model.hpp"

namespace kiv::cli_invoke {

struct CommandGroup;

struct CommandNode {
  std::variant<InvokeCommand, std::shared_ptr<const CommandGroup>> value;

  static CommandNode command(InvokeCommand command) { return CommandNode{std::move(command)}; }
  static CommandNode group(CommandGroup group);
};

struct CommandGroup {
  std::vector<CommandNode> nodes;
  std::string_view name;
  std::string_view title;
};

inline CommandNode CommandNode::group(CommandGroup group) {
  return CommandNode{std::make_shared<const CommandGroup>(std::move(group))};
}

// Appends the group's commands, nested groups in place, depth-first.
void flatten_group(const CommandGroup& group, std::vector<InvokeCommand>& commands);

struct InvokeRegistry {
  std::vector<CommandGroup> groups;
  std::vector<InvokeCommand> commands;

  // Aborts on a duplicate identifier (a fault of the static catalogue).
  static InvokeRegistry from_groups(std::vector<CommandGroup> groups);
  // Exact, case-sensitive match.
  const InvokeCommand* resolve(std::string_view id) const;
};

// The eight groups of the system in registry order.
std::vector<CommandGroup> default_groups();
InvokeRegistry default_registry();
// The default catalogue's command `id` (exact match), built alone on first
// use and kept for the process; nullptr for an unknown id.
const InvokeCommand* resolve_command(std::string_view id);

struct ParsedInvocation {
  std::optional<ExecutionTarget> target;
  std::string command_id;
  std::optional<std::filesystem::path> store_root;
  std::shared_ptr<const std::any> typed_args;
  ArgumentMap args;
  bool dry_run = false;
  bool json = false;
  bool detail = false;
  bool wide = false;
};

struct InvokeArgsOutcome {
  struct HelpIndex {};
  struct CommandHelp { std::string command_id; };
  struct Error { std::string message; };
  std::variant<HelpIndex, CommandHelp, Error, ParsedInvocation> value;
};

// `words` as handed over by the root command line ("invoke" first or not).
InvokeArgsOutcome parse_invoke_args(const std::vector<std::string>& words);

}  // namespace kiv::cli_invoke
