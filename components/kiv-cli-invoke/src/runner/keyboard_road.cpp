#include "keyboard_road.hpp"

#include <optional>
#include <string>
#include <variant>

#include "kiv/cli_invoke/routed_error.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"

namespace kiv::cli_invoke::runner {

namespace {

using kiv::base::err;
namespace dc = kiv::driver_common;

// The Runner's code and keyboard progress kept; the text names the call, as
// every other routed command's does (a failure with progress names it
// already).
InvokeFailure call_failure(std::string_view rpc, const kiv::network::RunnerCallError& error) {
  auto failure = InvokeFailure::from(from_routed(error));
  if (error.kind != kiv::network::RunnerCallError::Kind::KeyboardProgress)
    failure.message = std::string(rpc) + " failed: " + failure.message;
  return failure;
}

kiv::base::Result<dc::InputTarget, InvokeFailure> recipient(kiv::network::RoutedRunner& runner,
                                                           const InvokeCommandInput& input) {
  if (!input.target) return dc::InputTarget{dc::InputTarget::Foreground{}};
  const ExecutionTarget& target = *input.target;
  switch (target.kind) {
    case ExecutionTarget::Kind::Application: return dc::InputTarget{dc::InputTarget::ApplicationBundleId{target.id}};
    case ExecutionTarget::Kind::Window: {
      auto listed = runner.list_windows();
      if (!listed) return err(call_failure("WindowService/ListWindows", listed.error()));
      for (dc::Window& window : listed.value()) {
        if (window.reference.id == target.id) return dc::InputTarget{dc::InputTarget::Window{std::move(window)}};
      }
      return err(InvokeFailure::from(dc::DriverError::not_found("window:" + target.id)));
    }
    case ExecutionTarget::Kind::Display: break;
  }
  return err(InvokeFailure::make(FailureCode::InvalidTarget, "display target is unsupported for keyboard input"));
}

// The Runner answers how far a list got only with its answer: a call that
// ended without one (the Runner gone, or silent past the call's limit)
// leaves that unknown.
std::optional<std::string> unknown_progress(const kiv::network::RunnerCallError& error,
                                            const std::vector<dc::KeyboardInput>& inputs) {
  using Kind = kiv::network::RunnerCallError::Kind;
  constexpr int kDeadlineExceeded = 4, kUnavailable = 14;
  const bool unanswered =
      error.kind == Kind::Status && (error.grpc_code == kUnavailable || error.grpc_code == kDeadlineExceeded);
  if (!unanswered) return std::nullopt;
  if (inputs.size() == 1 && std::holds_alternative<dc::KeyboardInput::TypeText>(inputs.front().kind)) {
    return "; how many of its characters the Runner had typed is unknown: it did not say before the call failed";
  }
  return "; how far the Runner had got in the keyboard actions is unknown: it did not say before the call failed";
}

}  // namespace

InvokeOutcome execute_keyboard(const kiv::network::SelectionContext& context, InvokeCommandInput input,
                               std::vector<dc::KeyboardInput> inputs, RunnerRoutes& routes) {
  auto runner = routes.open(context, input.command_id);
  if (!runner) return err(InvokeFailure::make(FailureCode::CommandFailed, runner.error().text));
  auto to = recipient(*runner.value(), input);
  if (!to) return err(std::move(to).error());
  if (auto live = input.cancellation.check(); !live) {
    return err(InvokeFailure::make(FailureCode::CommandFailed, std::string(live.error().to_string())));
  }
  // Ctrl-C cancels the call itself: the Runner drops it, and a text still
  // waiting for the keyboard is never typed.
  const CancellationToken token = input.cancellation.token();
  auto delivered =
      runner.value()->input_keyboard(to.value(), inputs, input.dry_run, [token] { return token.is_cancelled(); });
  if (!delivered) {
    auto failure = call_failure("InputService/InputKeyboard", delivered.error());
    if (!input.dry_run) {
      if (auto unknown = unknown_progress(delivered.error(), inputs)) failure.message += *unknown;
    }
    return commands::keyboard::keyboard_output(input, err(std::move(failure)));
  }
  // A dry run is validated only and answers no results.
  std::optional<std::vector<dc::InputActionResult>> results;
  if (!input.dry_run) results = std::move(delivered).value();
  return commands::keyboard::keyboard_output(input, std::move(results));
}

}  // namespace kiv::cli_invoke::runner
