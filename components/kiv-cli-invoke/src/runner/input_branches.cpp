// The routed pointer, focus, application, permission, overlay and media
// commands: their calls on the Runner, then the in-process commands' outputs.
#include <cmath>
#include <optional>

#include "branches.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/cli_invoke/commands/app.hpp"
#include "kiv/cli_invoke/commands/input.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"
#include "kiv/cli_invoke/commands/media_control.hpp"
#include "kiv/cli_invoke/commands/overlay.hpp"
#include "kiv/cli_invoke/runner/readers.hpp"

namespace kiv::cli_invoke::runner {

namespace {

using kiv::base::err;
using kiv::network::RoutedRunner;
using kiv::network::RunnerCall;
namespace dc = kiv::driver_common;
namespace input_commands = commands::input;

// The activation's settle time the Runner waits before it verifies.
constexpr kiv::base::Duration kActivationSettle = kiv::base::Duration::from_millis(150);

std::optional<std::string> argument(const InvokeCommandInput& input, const char* name) {
  auto found = input.args.find(name);
  if (found == input.args.end()) return std::nullopt;
  return found->second;
}

// An output builder's answer, its failure as `command_failed`.
InvokeOutcome built(kiv::base::Result<InvokeCommandOutput, std::string> output) {
  if (!output) return err(command_failed(std::move(output).error()));
  return std::move(output).value();
}

InvokeOutcome recorded_click(input_commands::ClickPointResult result, const dc::InputActionResult& action) {
  input_commands::emit_input_action_result(action);
  result.action = action;
  return built(input_commands::click_point_output(result));
}

kiv::base::Result<bool, std::string> normalized_flag(const InvokeCommandInput& input) {
  auto text = argument(input, "normalized");
  if (!text || *text == "false") return false;
  if (*text == "true") return true;
  return err(std::string("input.clickPoint has invalid --normalized value: provided string was not `true` or `false`"));
}

// The window a window basis clicks in: resolved by application (and title),
// or listed and bound by its exact reference.
kiv::base::Result<dc::Window, std::string> located_window(RoutedRunner& runner, const InvokeCommandInput& input) {
  const ExecutionTarget& target = *input.target;
  if (target.kind == ExecutionTarget::Kind::Application) {
    auto resolved = runner.resolve_window(selected_window_selector(input));
    if (!resolved) return err(call_failed("WindowService/ResolveWindow", resolved.error()));
    return std::move(resolved).value();
  }
  auto listed = runner.list_windows();
  if (!listed) return err(call_failed("WindowService/ListWindows", listed.error()));
  for (dc::Window& window : listed.value()) {
    if (window.reference.id != target.id) continue;
    if (auto bound = runner.bind_window(window); !bound) return err(call_failed("WindowService/BindWindow", bound.error()));
    return std::move(window);
  }
  return err("input.clickPoint could not find window target " + kiv::base::debug_quote(target.id));
}

InvokeOutcome click_in_window(RoutedRunner& runner, const InvokeCommandInput& input,
                              input_commands::ClickPointResult result) {
  auto window = located_window(runner, input);
  if (!window) return err(command_failed(std::move(window).error()));
  const dc::Point asked = result.requested_point;
  auto local = input_commands::resolve_local_point(result.normalized, "window", asked.x, asked.y,
                                                   window->frame.size.width, window->frame.size.height);
  if (!local) return err(command_failed(std::move(local).error()));
  auto options = selected_click_options(input);
  if (!options) return err(command_failed(std::move(options).error()));
  auto clicked = runner.click_window(window.value(), dc::WindowPoint{local.value()}, options.value());
  if (!clicked) return err(command_failed(call_failed("InputService/ClickWindowPoint", clicked.error())));
  // Reported where the Runner found the window at the click.
  const dc::Rect& frame = clicked->window.frame;
  result.screen_point = {{frame.origin.x + clicked->point.point.x, frame.origin.y + clicked->point.point.y}};
  result.window = as_found(clicked->window, window.value());
  return recorded_click(std::move(result), clicked->action);
}

InvokeOutcome click_on_screen(RoutedRunner& runner, const InvokeCommandInput& input,
                              input_commands::ClickPointResult result, dc::Point point) {
  auto options = selected_click_options(input);
  if (!options) return err(command_failed(std::move(options).error()));
  auto clicked = runner.click_screen_point(dc::ScreenPoint{point}, options->click);
  if (!clicked) return err(command_failed(call_failed("InputService/ClickScreenPoint", clicked.error())));
  result.screen_point = clicked->point;
  return recorded_click(std::move(result), clicked->action);
}

InvokeOutcome click_in_display(RoutedRunner& runner, const InvokeCommandInput& input,
                               input_commands::ClickPointResult result) {
  auto listed = runner.list_displays();
  if (!listed) return err(command_failed(call_failed("DisplayService/ListDisplays", listed.error())));
  const std::string& id = input.target->id;
  for (const dc::Display& display : listed->displays) {
    if (display.id != id) continue;
    const dc::Point asked = result.requested_point;
    auto local = input_commands::resolve_local_point(result.normalized, "display", asked.x, asked.y,
                                                     display.frame.size.width, display.frame.size.height);
    if (!local) return err(command_failed(std::move(local).error()));
    result.display = display;
    const dc::Point on_screen{display.frame.origin.x + local->x, display.frame.origin.y + local->y};
    return click_on_screen(runner, input, std::move(result), on_screen);
  }
  return err(command_failed("input.clickPoint could not find display target " + kiv::base::debug_quote(id)));
}

InvokeOutcome selected_click_point(RoutedRunner& runner, InvokeCommandInput& input) {
  auto point = selected_screen_point(input, "input.clickPoint");
  if (!point) return err(command_failed(std::move(point).error()));
  auto normalized = normalized_flag(input);
  if (!normalized) return err(command_failed(std::move(normalized).error()));
  const dc::Point asked = point->point;
  if (normalized.value() && !(asked.x >= 0 && asked.x <= 1 && asked.y >= 0 && asked.y <= 1)) {
    return err(command_failed("input.clickPoint --normalized coordinates must be within 0..=1"));
  }
  auto basis = input_commands::click_point_basis(input.target, argument(input, "relative-to"), normalized.value(),
                                                 input.args.contains("input-policy"), input.args.contains("title"));
  if (!basis) return err(command_failed(std::move(basis).error()));

  input_commands::ClickPointResult result;
  result.relative_to = basis.value();
  result.requested_point = asked;
  result.normalized = normalized.value();
  switch (basis.value()) {
    case RelativeToArg::Window: return click_in_window(runner, input, std::move(result));
    case RelativeToArg::Display: return click_in_display(runner, input, std::move(result));
    case RelativeToArg::Screen: break;
  }
  return click_on_screen(runner, input, std::move(result), asked);
}

// The motion the Runner plays: from the point itself, no curve, at once.
dc::MouseMotionPlan motion_to(dc::ScreenPoint point) {
  dc::MouseMotionPlan plan;
  plan.start = dc::MouseStart{dc::MouseStart::Point{point}};
  plan.curve = dc::MouseCurve{};
  plan.mapping = dc::MouseMapping{1, 1};
  plan.duration = kiv::base::Duration{};
  plan.sample_rate_hz = 120;
  return plan;
}

InvokeOutcome move_mouse(RoutedRunner& runner, InvokeCommandInput& input) {
  auto point = selected_screen_point(input, "input.moveMouse");
  if (!point) return err(command_failed(std::move(point).error()));
  auto moved = runner.move_mouse(motion_to(point.value()));
  if (!moved) return err(command_failed(call_failed("InputService/MoveMouse", moved.error())));
  if (!moved.value()) return err(command_failed("InputService/MoveMouse ended without completion evidence"));
  const kiv::network::RoutedMouseMotion& completed = *moved.value();
  input_commands::emit_input_action_result(completed.action);
  return built(input_commands::mouse_move_output({completed.point, completed.action}));
}

InvokeOutcome focus_text(RoutedRunner& runner, InvokeCommandInput& input) {
  const std::string candidate = argument(input, "candidate").value_or("");
  dc::FocusTextOptions options;
  if (!kiv::base::is_blank(candidate)) {
    options.selector = dc::FocusTextOptions::Path{candidate};
  } else {
    options.selector = dc::FocusTextOptions::Query{argument(input, "query").value_or("")};
  }
  auto application = input.application_target();
  if (!application) return err(command_failed(std::move(application).error()));
  if (!application.value()) return err(command_failed(input.command_id + " requires --target app:"));
  options.app = std::string(*application.value());
  auto focused = runner.focus_text(options);
  if (!focused) return err(command_failed(call_failed("AccessibilityService/FocusText", focused.error())));
  return built(commands::keyboard::focus_text_output(std::move(focused).value(), candidate));
}

InvokeOutcome activate(RoutedRunner& runner, InvokeCommandInput& input) {
  auto application = input.application_target();
  if (!application) return err(command_failed(std::move(application).error()));
  if (!application.value()) return err(command_failed("app.activate requires --target"));
  const std::string bundle_id(kiv::base::trim_unicode_whitespace(*application.value()));
  auto activated = runner.activate_bundle_id(bundle_id, kActivationSettle);
  if (!activated) return err(command_failed(call_failed("ApplicationService/ActivateBundleId", activated.error())));
  if (activated->requested_bundle_id != bundle_id) {
    return err(command_failed("ActivateBundleId response changed the requested bundle id"));
  }
  return built(commands::app::activation_output(activated.value()));
}

InvokeOutcome probe_permissions(RoutedRunner& runner, InvokeCommandInput&) {
  auto probe = runner.probe_permissions();
  if (!probe) return err(command_failed(call_failed("PermissionService/ProbePermissions", probe.error())));
  return built(commands::app::permission_probe_output(probe.value()));
}

InvokeOutcome show_overlay(RoutedRunner& runner, InvokeCommandInput& input) {
  auto plan = commands::overlay::plan_overlay(input);
  if (!plan) return err(command_failed(std::move(plan).error()));
  if (auto shown = runner.show_overlay(plan->overlay, plan->options); !shown) {
    return err(command_failed(call_failed("OverlayService/ShowOverlay", shown.error())));
  }
  return commands::overlay::selected_overlay_output(plan.value(), true);
}

InvokeOutcome now_playing(RoutedRunner& runner, InvokeCommandInput&) {
  auto state = runner.now_playing();
  if (!state) return err(command_failed(call_failed("MediaControlService/GetNowPlaying", state.error())));
  return built(commands::media_control::now_playing_state_output(state.value()));
}

using MediaCall = RunnerCall<kiv::media_macos::MediaControlOutcome> (RoutedRunner::*)();

// A transport command: one call, its outcome reported before and after.
Branch media_command(const char* rpc, MediaCall call) {
  return [rpc, call](RoutedRunner& runner, InvokeCommandInput&) -> InvokeOutcome {
    auto outcome = (runner.*call)();
    if (!outcome) return err(command_failed(call_failed(rpc, outcome.error())));
    return built(commands::media_control::media_control_output(outcome.value()));
  };
}

}  // namespace

BranchTable input_branches() {
  return {
      {"input.clickPoint", selected_click_point},
      {"input.moveMouse", move_mouse},
      {"input.focusText", focus_text},
      {"input.axFocusText", focus_text},
      {"app.activate", activate},
      {"app.probePermissions", probe_permissions},
      {"overlay.cursor", show_overlay},
      {"overlay.status", show_overlay},
      {"overlay.outline", show_overlay},
      {"overlay.clickTarget", show_overlay},
      {"overlay.captureFrame", show_overlay},
      {"mediaControl.nowPlaying", now_playing},
      {"mediaControl.play", media_command("MediaControlService/Play", &RoutedRunner::play_media)},
      {"mediaControl.pause", media_command("MediaControlService/Pause", &RoutedRunner::pause_media)},
      {"mediaControl.togglePlayPause",
       media_command("MediaControlService/TogglePlayPause", &RoutedRunner::toggle_play_pause)},
      {"mediaControl.next", media_command("MediaControlService/NextTrack", &RoutedRunner::next_track)},
      {"mediaControl.previous", media_command("MediaControlService/PreviousTrack", &RoutedRunner::previous_track)},
  };
}

}  // namespace kiv::cli_invoke::runner
