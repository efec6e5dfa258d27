#include <utility>

#include "commands/command_bodies.hpp"
#include "commands/capture_steps.hpp"
#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"

namespace kiv::cli_invoke::commands {

namespace {

constexpr const char* kCapturePurpose = "kiv.driver.window_capture";

}  // namespace

InvokeOutcome list_windows_body(InvokeCommandInput input, const kiv::driver_macos::WindowApi& windows) {
  auto args = take_handler_args<ListWindowsArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  if (input.dry_run) return InvokeCommandOutput{};
  auto listed = windows.list();
  if (!listed) return kiv::base::err(command_failed(listed.error().to_string()));
  return window::list_windows_output(*listed);
}

InvokeOutcome capture_window_body(InvokeCommandInput input, const kiv::driver_macos::WindowApi& windows,
                                  const kiv::driver_overlay::OverlayShow& show) {
  auto args = take_handler_args<CaptureWindowArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  if (input.dry_run) return InvokeCommandOutput{};
  auto selector = window::window_selector(input, args->title);
  if (!selector) return kiv::base::err(command_failed(std::move(selector).error()));
  auto resolved = windows.resolve(*selector);
  if (!resolved) return kiv::base::err(command_failed(resolved.error().to_string()));
  auto captured = windows.capture(*resolved);
  if (!captured) return kiv::base::err(command_failed(captured.error().to_string()));
  window::WindowCapture capture{std::move(*resolved), std::move(*captured)};

  auto artifact = record_capture_png(kCapturePurpose, capture.capture);
  if (!artifact) return kiv::base::err(command_failed(std::move(artifact).error()));
  const kiv::driver_common::Window& window = capture.window;
  auto status = show_capture_frame(input, window.frame, window.title ? *window.title : "selected window", show);
  if (!status) return kiv::base::err(command_failed(std::move(status).error()));
  auto output = window::window_capture_output_with_artifact(capture, std::move(*artifact));
  if (!output) return output;
  output->report->fields.push_back(overlay_report_field(*status));
  return output;
}

namespace window {

InvokeTask list_windows(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return list_windows_body(std::move(input), kiv::driver_macos::WindowApi{});
  });
}

InvokeTask capture_window(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return capture_window_body(std::move(input), kiv::driver_macos::WindowApi{}, kiv::driver_overlay::facade_show());
  });
}

}  // namespace window
}  // namespace kiv::cli_invoke::commands
