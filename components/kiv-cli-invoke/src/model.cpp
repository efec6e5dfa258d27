#include "kiv/cli_invoke/model.hpp"

#include <new>

#include "kiv/base/memory_texts.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/cli_invoke/arguments.hpp"
#include "kiv/cli_invoke/parse.hpp"
#include "trim.hpp"

namespace kiv::cli_invoke {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

std::string_view namespace_name(CommandNamespace value) {
  switch (value) {
    case CommandNamespace::Display: return "display";
    case CommandNamespace::Screen: return "screen";
    case CommandNamespace::Window: return "window";
    case CommandNamespace::Input: return "input";
    case CommandNamespace::App: return "app";
    case CommandNamespace::Game: return "game";
    case CommandNamespace::Overlay: return "overlay";
    case CommandNamespace::MediaControl: return "mediaControl";
    case CommandNamespace::Fixture: return "fixture";
    case CommandNamespace::Scan: return "scan";
  }
  return "display";
}

bool reaches_desktop(CommandNamespace value) {
  switch (value) {
    case CommandNamespace::MediaControl:
    case CommandNamespace::Fixture:
    case CommandNamespace::Scan:
    case CommandNamespace::Game: return false;
    case CommandNamespace::Display:
    case CommandNamespace::Screen:
    case CommandNamespace::Window:
    case CommandNamespace::Input:
    case CommandNamespace::App:
    case CommandNamespace::Overlay: break;
  }
  return true;
}

bool reads_screen_text(std::string_view command_id) {
  for (std::string_view id : {"screen.findText", "screen.waitForText", "screen.clickText"}) {
    if (id == command_id) return true;
  }
  return false;
}

kiv::base::Result<bool, std::string> InvokeCommandInput::overlay_enabled() const {
  auto found = args.find("overlay");
  if (found == args.end()) return true;
  if (found->second == "true") return true;
  if (found->second == "false") return false;
  return kiv::base::err(command_id + " received invalid --overlay value " + kiv::base::debug_quote(found->second) +
                        ": provided string was not `true` or `false`");
}

kiv::base::Result<std::optional<std::string_view>, std::string> InvokeCommandInput::application_target() const {
  if (target) {
    switch (target->kind) {
      case ExecutionTarget::Kind::Application: return std::optional<std::string_view>(target->id);
      case ExecutionTarget::Kind::Window: return kiv::base::err(command_id + " requires an app: target, not window:");
      case ExecutionTarget::Kind::Display: return kiv::base::err(command_id + " requires an app: target, not display:");
    }
  }
  auto found = args.find("target");
  if (found != args.end() && !trim_whitespace(found->second).empty()) {
    return std::optional<std::string_view>(found->second);
  }
  return std::optional<std::string_view>();
}

InvokeTask InvokeTask::ready(InvokeOutcome outcome) {
  return deferred([outcome = std::move(outcome)]() mutable { return std::move(outcome); });
}

InvokeOutcome InvokeTask::run() && {
  std::unique_ptr<BodyBase> body = std::move(body_);
  // Memory that cannot be had fails the command, never the process (an MCP
  // server serves other calls).
  try {
    return body->run();
  } catch (const std::bad_alloc&) {
    return kiv::base::err(
        InvokeFailure::make(FailureCode::CommandFailed, std::string(kiv::base::kAllocationFailedText)));
  }
}

Command InvokeCommand::cli_command() const { return typed_command(*arguments, id, about); }

ParseCliOutcome InvokeCommand::parse_cli_args(const std::vector<std::string>& words) const {
  return cli_invoke::parse_cli_args(*arguments, id, about, target_policy, words);
}

InvokeTask InvokeCommand::invoke(InvokeCommandInput input) const {
  if (!input.cancellation.check()) {
    return InvokeTask::ready(kiv::base::err(
        InvokeFailure::make(FailureCode::CommandFailed, std::string(InvokeCancelled::kText))));
  }
  if (auto valid = validate_target(target_policy, input); !valid) {
    return InvokeTask::ready(kiv::base::err(InvokeFailure::make(FailureCode::InvalidTarget, valid.error())));
  }
  return handler(std::move(input));
}

Command typed_command(const CommandArguments& arguments, std::string_view id, std::string_view about) {
  Command command{std::string(id)};
  command.usage_name = "kiv invoke " + std::string(id);
  command.about = std::string(about);
  if (arguments.define) arguments.define(command);
  return command;
}

Command with_invoke_context(Command definition, TargetPolicy policy) {
  if (policy == TargetPolicy::Forbidden) {
    const std::string& base = !definition.long_about.empty() ? definition.long_about : definition.about;
    definition.long_about = base + "\n\n" + std::string(target_policy_help(TargetPolicy::Forbidden));
  }
  Arg target = Arg::option(kTargetArg, "target", "TARGET").about(std::string(target_policy_help(policy)));
  if (policy == TargetPolicy::Forbidden) target.hide();
  definition.arg(std::move(target));
  definition.arg(Arg::flag(kDryRunArg, "dry-run").about("Validate the operation without performing it."));
  definition.arg(Arg::flag(kNoOverlayArg, "no-overlay").about("Disable live visual overlay presentation."));
  definition.arg(Arg::option(kStoreRootArg, "store-root", "PATH")
                     .raw_bytes()
                     .about("Directory used to persist the recorded run and artifacts."));
  definition.arg(Arg::flag(kJsonArg, "json").about("Render machine-readable JSON output."));
  definition.arg(Arg::flag(kDetailArg, "detail").about("Include diagnostic detail in human output."));
  definition.arg(Arg::flag(kWideArg, "wide").about("Include extra columns in human table output."));
  return definition;
}

}  // namespace kiv::cli_invoke
