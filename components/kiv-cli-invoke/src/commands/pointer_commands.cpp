// input.clickPoint and input.moveMouse.

#include <cmath>
#include <optional>
#include <utility>

#include "commands/command_bodies.hpp"
#include "commands/report_texts.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/cli_invoke/commands/input.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"

namespace kiv::cli_invoke::commands {

using kiv::driver_common::Display;
using kiv::driver_common::Point;
using kiv::driver_common::Rect;
using kiv::driver_common::Window;

namespace {

// The window of a window basis: by exact reference for window: targets,
// resolved by application (and title) for app: targets.
kiv::base::Result<Window, std::string> find_window(const ExecutionTarget& target, const ClickPointArgs& args,
                                                   const kiv::driver_macos::WindowApi& windows) {
  if (target.kind == ExecutionTarget::Kind::Window) {
    auto listed = windows.list();
    if (!listed) return kiv::base::err(listed.error().to_string());
    for (Window& window : *listed) {
      if (window.reference.id == target.id) return std::move(window);
    }
    return kiv::base::err("input.clickPoint could not find window target " + kiv::base::debug_quote(target.id));
  }
  auto resolved = windows.resolve(input::click_window_selector(target.id, args.title));
  if (!resolved) return kiv::base::err(resolved.error().to_string());
  return std::move(*resolved);
}

kiv::base::Result<Display, std::string> find_display(const ExecutionTarget& target,
                                                     const kiv::driver_macos::DisplayApi& displays) {
  auto listed = displays.list();
  if (!listed) return kiv::base::err(listed.error().to_string());
  for (Display& display : listed->displays) {
    if (display.id == target.id) return std::move(display);
  }
  return kiv::base::err("input.clickPoint could not find display target " + kiv::base::debug_quote(target.id));
}

InvokeOutcome click_point_checked(InvokeCommandInput& input, const ClickPointArgs& args, RelativeToArg basis,
                                  const PointerFacades& facades) {
  input::ClickPointResult result;
  result.relative_to = basis;
  result.requested_point = {args.x, args.y};
  result.normalized = args.normalized;
  Point screen{args.x, args.y};
  Point local{args.x, args.y};
  std::optional<Rect> frame;
  if (basis == RelativeToArg::Window) {
    auto window = find_window(*input.target, args, facades.windows);
    if (!window) return kiv::base::err(command_failed(std::move(window).error()));
    result.window = std::move(*window);
    frame = result.window->frame;
  } else if (basis == RelativeToArg::Display) {
    auto display = find_display(*input.target, facades.displays);
    if (!display) return kiv::base::err(command_failed(std::move(display).error()));
    result.display = std::move(*display);
    frame = result.display->frame;
  }
  if (frame) {
    auto resolved = input::resolve_local_point(args.normalized, result.window ? "window" : "display", args.x, args.y,
                                               frame->size.width, frame->size.height);
    if (!resolved) return kiv::base::err(command_failed(std::move(resolved).error()));
    local = *resolved;
    screen = {frame->origin.x + local.x, frame->origin.y + local.y};
  }
  result.screen_point = {screen};

  if (!input.dry_run) {
    if (auto live = input.cancellation.check(); !live) {
      return kiv::base::err(command_failed(std::string(live.error().to_string())));
    }
    const auto options = input::click_options(args.input_policy, args.click_count, args.click_interval_ms);
    auto clicked = result.window ? facades.window_input.click(*result.window, options, local.x, local.y)
                                 : facades.pointer.click_at(options.click, screen.x, screen.y);
    if (!clicked) return kiv::base::err(command_failed(clicked.error().to_string()));
    input::emit_input_action_result(*clicked);
    result.action = std::move(*clicked);
  }
  auto output = input::click_point_output(result);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

}  // namespace

InvokeOutcome click_point_body(InvokeCommandInput input, const PointerFacades& facades) {
  auto args = take_handler_args<ClickPointArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  auto basis = args->basis(input.target);
  if (!basis) return kiv::base::err(command_failed(std::move(basis).error()));
  return click_point_checked(input, *args, *basis, facades);
}

InvokeOutcome move_mouse_body(InvokeCommandInput input, const kiv::driver_macos::InputApi& pointer) {
  auto args = take_handler_args<MoveMouseArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  if (!std::isfinite(args->x) || !std::isfinite(args->y)) {
    return kiv::base::err(command_failed("input.moveMouse requires finite coordinates"));
  }
  input::MouseMoveResult result{{{args->x, args->y}}, std::nullopt};
  if (!input.dry_run) {
    auto moved = pointer.move_to(args->x, args->y);
    if (!moved) return kiv::base::err(command_failed(moved.error().to_string()));
    input::emit_input_action_result(*moved);
    result.action = std::move(*moved);
  }
  auto output = input::mouse_move_output(result);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

namespace input {

InvokeTask click_point(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    const kiv::driver_macos::InputApi pointer;
    kiv::driver_macos::WindowApi windows;
    const kiv::driver_macos::DisplayApi displays;
    const PointerFacades facades{pointer, windows, windows, displays};
    return click_point_body(std::move(input), facades);
  });
}

InvokeTask move_mouse(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return move_mouse_body(std::move(input), kiv::driver_macos::InputApi{});
  });
}

}  // namespace input
}  // namespace kiv::cli_invoke::commands
