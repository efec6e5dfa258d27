#include "kiv/cli_invoke/registry.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "kiv/cli_invoke/parse.hpp"

namespace kiv::cli_invoke {

void flatten_group(const CommandGroup& group, std::vector<InvokeCommand>& commands) {
  for (const CommandNode& node : group.nodes) {
    if (const auto* command = std::get_if<InvokeCommand>(&node.value)) {
      commands.push_back(*command);
    } else {
      flatten_group(*std::get<std::shared_ptr<const CommandGroup>>(node.value), commands);
    }
  }
}

InvokeRegistry InvokeRegistry::from_groups(std::vector<CommandGroup> groups) {
  InvokeRegistry registry;
  for (const CommandGroup& group : groups) flatten_group(group, registry.commands);
  std::set<std::string_view> seen;
  for (const InvokeCommand& command : registry.commands) {
    if (!seen.insert(command.id).second) {
      std::fprintf(stderr, "duplicate invoke command id registered: %.*s\n", static_cast<int>(command.id.size()),
                   command.id.data());
      std::abort();
    }
  }
  registry.groups = std::move(groups);
  return registry;
}

const InvokeCommand* InvokeRegistry::resolve(std::string_view id) const {
  for (const InvokeCommand& command : commands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

InvokeRegistry default_registry() { return InvokeRegistry::from_groups(default_groups()); }

InvokeArgsOutcome parse_invoke_args(const std::vector<std::string>& words) {
  std::size_t first = 0;
  if (first < words.size() && words[first] == "invoke") ++first;
  if (first >= words.size()) return InvokeArgsOutcome{InvokeArgsOutcome::HelpIndex{}};
  const std::string& word = words[first];
  if (word == "help" && first + 1 < words.size()) {
    // `help COMMAND`: that command's help, as `COMMAND --help` gives it.
    const std::string& named = words[first + 1];
    if (resolve_command(named) == nullptr || first + 2 < words.size()) {
      return InvokeArgsOutcome{
          InvokeArgsOutcome::Error{"unknown invoke command " + named + "; use `kiv invoke --help`"}};
    }
    return InvokeArgsOutcome{InvokeArgsOutcome::CommandHelp{named}};
  }
  if (word == "-h" || word == "--help" || word == "help") return InvokeArgsOutcome{InvokeArgsOutcome::HelpIndex{}};

  const InvokeCommand* command = resolve_command(word);
  if (!command) {
    return InvokeArgsOutcome{
        InvokeArgsOutcome::Error{"unknown invoke command " + word + "; use `kiv invoke --help`"}};
  }

  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(first) + 1, words.end());
  ParseCliOutcome outcome = command->parse_cli_args(rest);
  if (std::holds_alternative<ParseCliOutcome::HelpRequested>(outcome.value)) {
    return InvokeArgsOutcome{InvokeArgsOutcome::CommandHelp{std::string(command->id)}};
  }
  if (auto* failed = std::get_if<ParseCliOutcome::Failed>(&outcome.value)) {
    return InvokeArgsOutcome{InvokeArgsOutcome::Error{std::move(failed->message)}};
  }
  ParsedCommandArgs& parsed = std::get<ParsedCommandArgs>(outcome.value);
  if (!parsed.overlay_enabled) parsed.args["overlay"] = "false";
  ParsedInvocation invocation;
  invocation.target = std::move(parsed.target);
  invocation.command_id = std::string(command->id);
  invocation.store_root = std::move(parsed.store_root);
  invocation.typed_args = std::move(parsed.typed_args);
  invocation.args = std::move(parsed.args);
  invocation.dry_run = parsed.dry_run;
  invocation.json = parsed.json;
  invocation.detail = parsed.detail;
  invocation.wide = parsed.wide;
  return InvokeArgsOutcome{std::move(invocation)};
}

}  // namespace kiv::cli_invoke
