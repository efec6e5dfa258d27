#include "kiv/cli_invoke/runner/invoke.hpp"

#include <array>

#include "branches.hpp"
#include "keyboard_road.hpp"
#include "kiv/cli_invoke/routed_error.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"
#include "kiv/cli_invoke/commands/overlay.hpp"
#include "kiv/cli_invoke/registry.hpp"
#include "kiv/cli_invoke/target.hpp"

namespace kiv::cli_invoke::runner {

namespace {

using kiv::base::err;
using kiv::network::RouteFailure;
using kiv::network::RoutedRunner;

constexpr std::array<std::string_view, 5> kKeyboardCommands = {"input.key", "input.keys", "input.typeText",
                                                              "input.pasteText", "input.keyboard"};

bool is_keyboard(std::string_view id) {
  for (auto name : kKeyboardCommands)
    if (name == id) return true;
  return false;
}

InvokeFailure not_routed_yet(std::string_view id) {
  return InvokeFailure::make(FailureCode::Unsupported,
                             "routed execution of " + std::string(id) + " is not available yet in this build");
}

const BranchTable& branches() {
  static const BranchTable table = [] {
    BranchTable all = screen_branches();
    all.merge(input_branches());
    return all;
  }();
  return table;
}

// scan.frame and scan.coverage read fixtures on this machine and the Runner
// has no form for them: their own handler runs here, in the recording scope.
bool runs_here(std::string_view id) { return id == "scan.frame" || id == "scan.coverage"; }

class ModuleRoutes : public RunnerRoutes {
 public:
  kiv::base::Result<std::unique_ptr<RoutedRunner>, RouteFailure> open(const kiv::network::SelectionContext& context,
                                                                      const std::string& command_id) override {
    auto table = kiv::network::network_module();
    if (!table) return err(RouteFailure{RouteFailure::Step::connect, table.error().message});
    if (table.value()->selection == nullptr) {
      return err(RouteFailure{RouteFailure::Step::connect, "the network module was built without the selection"});
    }
    return SectionRoutes(*table.value()->selection).open(context, command_id);
  }
};

}  // namespace

InvokeFailure command_failed(std::string message) {
  return InvokeFailure::make(FailureCode::CommandFailed, std::move(message));
}

std::string call_failed(std::string_view rpc, const kiv::network::RunnerCallError& error) {
  return std::string(rpc) + " failed: " + from_routed(error).to_string();
}

kiv::driver_common::Window as_found(kiv::driver_common::Window answered, const kiv::driver_common::Window& found) {
  if (answered.reference.id == found.reference.id) answered.is_main = found.is_main;
  return answered;
}

kiv::base::Result<std::unique_ptr<RoutedRunner>, RouteFailure> SectionRoutes::open(
    const kiv::network::SelectionContext& context, const std::string& command_id) {
  return entries_.open_runner_route(context, command_id);
}

RunnerRoutes& module_routes() {
  static ModuleRoutes routes;
  return routes;
}

std::string route_failure_text(const RouteFailure& failure, std::string_view command_id) {
  switch (failure.step) {
    case RouteFailure::Step::connect: return failure.text;
    case RouteFailure::Step::run: return "resolve selected Run failed: " + failure.text;
    case RouteFailure::Step::runner:
      return "route core Runner for " + std::string(command_id) + " failed: " + failure.text;
  }
  return failure.text;
}

InvokeOutcome invoke(const kiv::network::SelectionContext& context, InvokeCommandInput input, RunnerRoutes& routes) {
  const InvokeCommand* command = resolve_command(input.command_id);
  if (command != nullptr) {
    if (auto valid = validate_target(command->target_policy, input); !valid) {
      return err(InvokeFailure::make(FailureCode::InvalidTarget, valid.error()));
    }
  }

  if (is_keyboard(input.command_id)) {
    auto inputs = commands::keyboard::decode_keyboard_input(input);
    if (!inputs) return err(InvokeFailure::make(FailureCode::InvalidInput, inputs.error()));
    if (auto allowed = commands::keyboard::validate_keyboard_policy(input.target, inputs.value()); !allowed) {
      return err(std::move(allowed).error());
    }
    return execute_keyboard(context, std::move(input), std::move(inputs).value(), routes);
  }

  if (input.command_id.starts_with("overlay.")) {
    auto plan = commands::overlay::plan_overlay(input);
    if (!plan) return err(command_failed(plan.error()));
    if (input.dry_run) return commands::overlay::selected_overlay_output(plan.value(), false);
    auto enabled = input.overlay_enabled();
    if (!enabled) return err(command_failed(enabled.error()));
    if (!enabled.value()) return commands::overlay::selected_overlay_output(plan.value(), false);
  }

  auto runner = routes.open(context, input.command_id);
  if (!runner) return err(command_failed(route_failure_text(runner.error(), input.command_id)));

  if (command != nullptr && runs_here(input.command_id)) return command->invoke(std::move(input)).run();
  auto branch = branches().find(input.command_id);
  if (branch == branches().end()) return err(not_routed_yet(input.command_id));
  return branch->second(*runner.value(), input);
}

}  // namespace kiv::cli_invoke::runner
