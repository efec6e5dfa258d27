#include "kiv/cli_invoke/target.hpp"

#include "kiv/base/quote.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "trim.hpp"

namespace kiv::cli_invoke {

std::string_view target_policy_name(TargetPolicy policy) {
  switch (policy) {
    case TargetPolicy::Forbidden: return "forbidden";
    case TargetPolicy::OptionalApplication: return "optional_application";
    case TargetPolicy::RequiredApplication: return "required_application";
    case TargetPolicy::OptionalKeyboard: return "optional_keyboard";
    case TargetPolicy::OptionalPoint: return "optional_point";
  }
  return "forbidden";
}

std::string_view target_policy_help(TargetPolicy policy) {
  switch (policy) {
    case TargetPolicy::Forbidden:
      return "Target forbidden; this command operates without target selection.";
    case TargetPolicy::OptionalApplication:
      return "Optional app:<bundle-id> (bare ids accepted); window and display targets are unsupported.";
    case TargetPolicy::RequiredApplication:
      return "Required app:<bundle-id> (bare ids accepted); window and display targets are unsupported.";
    case TargetPolicy::OptionalKeyboard:
      return "Optional app:<bundle-id> (bare ids accepted) or window:<window-id>. Default foreground-preferred "
             "activates the app; a window target also requires exact window focus. Background policies do not "
             "activate or fall back to foreground. Does not establish text-control focus. Without target, uses "
             "current foreground focus. Display targets are unsupported.";
    case TargetPolicy::OptionalPoint:
      return "Optional app:<bundle-id>, window:<window-id>, or display:<display-id>; coordinate basis defaults "
             "from target. Bare values select an application.";
  }
  return "";
}

void to_json(kiv::base::Json& out, TargetPolicy policy) { out = std::string(target_policy_name(policy)); }

std::string_view target_kind_name(ExecutionTarget::Kind kind) {
  switch (kind) {
    case ExecutionTarget::Kind::Application: return "app";
    case ExecutionTarget::Kind::Window: return "window";
    case ExecutionTarget::Kind::Display: return "display";
  }
  return "app";
}

kiv::base::Result<ExecutionTarget, std::string> ExecutionTarget::parse(std::string_view text) {
  std::string_view trimmed = trim_whitespace(text);
  if (trimmed.empty()) return kiv::base::err(std::string("--target cannot be empty"));
  std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return application(std::string(trimmed));
  std::string_view kind = trimmed.substr(0, colon);
  std::string_view id = trim_whitespace(trimmed.substr(colon + 1));
  if (id.empty()) return kiv::base::err("--target " + std::string(kind) + ": requires a non-empty id");
  if (kind == "app") return application(std::string(id));
  if (kind == "window") return window(std::string(id));
  if (kind == "display") return display(std::string(id));
  return kiv::base::err("--target has unknown kind " + kiv::base::debug_quote(kind) +
                        "; expected app:, window:, or display:");
}

kiv::base::Status<std::string> validate_target(TargetPolicy policy, const InvokeCommandInput& input) {
  const std::string& command = input.command_id;
  const auto unsupported = [&](ExecutionTarget::Kind kind, std::string_view accepted) {
    return kiv::base::err(command + " does not support " + std::string(target_kind_name(kind)) +
                          ": targets; accepted target types: " + std::string(accepted));
  };
  if (policy == TargetPolicy::RequiredApplication && !input.target) {
    return kiv::base::err(command + " requires --target app:");
  }
  if (!input.target) return kiv::base::Ok{};
  const ExecutionTarget& target = *input.target;
  switch (policy) {
    case TargetPolicy::OptionalKeyboard:
      if (target.kind == ExecutionTarget::Kind::Display) return unsupported(target.kind, "application, window");
      break;
    case TargetPolicy::OptionalPoint:
      break;
    case TargetPolicy::OptionalApplication:
    case TargetPolicy::RequiredApplication:
      if (target.kind != ExecutionTarget::Kind::Application) return unsupported(target.kind, "application");
      break;
    case TargetPolicy::Forbidden:
      return kiv::base::err(command + " forbids --target");
  }
  if (trim_whitespace(target.id).empty()) return kiv::base::err(command + ": target id cannot be empty");
  return kiv::base::Ok{};
}

}  // namespace kiv::cli_invoke
