// The window-targeted click of WindowApi and the preparation of a window
// for foreground input.

#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/window_api.hpp"

namespace kiv::driver_macos {

using kiv::driver_common::ClickOptions;
using kiv::driver_common::DisturbanceLevel;
using kiv::driver_common::DriverError;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::InputDeliveryPath;
using kiv::driver_common::InputPolicy;
using kiv::driver_common::Window;
using kiv::driver_common::WindowClickStrategy;

namespace {

// The preparation of a foreground click: front, focus, 50 ms.
session::InputPreparation click_preparation() {
  session::InputPreparation preparation;
  preparation.activation = {session::InputActivation::BringToFront{kiv::base::Duration::from_millis(50)}};
  return preparation;
}

}  // namespace

kiv::base::Status<DriverError> WindowApi::prepare_for_input(const Window& window,
                                                            const session::InputPreparation& preparation) const {
  session::InputBackends input{backends_->input, backends_->foreground};
  auto recipient = session::resolve_input_target({kiv::driver_common::InputTarget::Window{window}}, input);
  if (!recipient) return kiv::base::err(std::move(recipient).error());
  return session::prepare_input_recipient(recipient->pid, recipient->window_number, preparation, input);
}

kiv::base::Result<kiv::driver_common::Rect, DriverError> WindowApi::current_frame(const Window& window) const {
  auto number = window_number(window);
  if (!number) return kiv::base::err(std::move(number).error());
  auto listed = snapshot(window.app_bundle_id.value_or(""));
  if (!listed) return kiv::base::err(std::move(listed).error());
  for (const auto& row : listed->windows) {
    if (row.window_number != *number) continue;
    if (window.process_id && row.owner_pid != static_cast<std::int64_t>(*window.process_id)) continue;
    return window_from_observed(row).frame;
  }
  std::string owner = window.process_id ? " of process " + std::to_string(*window.process_id) : "";
  return kiv::base::err(DriverError::stale_observation("window " + std::to_string(*number) + owner + " not found",
                                                       "list the windows again and use a current window"));
}

kiv::base::Result<InputActionResult, DriverError> WindowApi::click(const Window& window, const ClickOptions& options,
                                                                   double x, double y) {
  return click_window(window, options, x, y);
}

kiv::base::Result<InputActionResult, DriverError> WindowApi::click_window(const Window& window,
                                                                          const ClickOptions& options, double x,
                                                                          double y) const {
  if (options.policy == InputPolicy::ForegroundPreferred) {
    if (auto prepared = prepare_for_input(window, click_preparation()); !prepared) {
      return kiv::base::err(std::move(prepared).error());
    }
    // The window may have moved since it was listed (while its text was
    // read, say): the point follows it.
    auto frame = current_frame(window);
    if (!frame) return kiv::base::err(std::move(frame).error());
    InputApi pointer(session::InputBackends{backends_->input, backends_->foreground});
    auto clicked = pointer.click_at(options.click, frame->origin.x + x, frame->origin.y + y);
    if (!clicked) return kiv::base::err(std::move(clicked).error());
    InputActionResult result = InputActionResult::single_success(InputDeliveryPath::ForegroundSystemEvents);
    result.mouse_disturbance = DisturbanceLevel::Temporary;
    result.focus_disturbance = DisturbanceLevel::Foreground;
    return result;
  }

  if (!window.process_id) return kiv::base::err(session::invalid_input("window is missing an owner process id"));
  auto number = window_number(window);
  if (!number) return kiv::base::err(std::move(number).error());
  auto parts = session::click_parts(options.click);
  if (!parts) return kiv::base::err(std::move(parts).error());

  native::input::WindowClickCall call;
  call.pid = *window.process_id;
  call.window_number = *number;
  call.screen_x = window.frame.origin.x + x;
  call.screen_y = window.frame.origin.y + y;
  call.window_x = x;
  call.window_y = y;
  call.button_code = native::pointer::kLeftButton;
  call.click_count = static_cast<std::int64_t>(parts->count);
  call.click_interval_ms = parts->interval_ms;
  call.window_strategy = options.window_strategy == WindowClickStrategy::PidTargeted ? 1 : 0;
  if (auto clicked = native::input::click_window_point(*backends_->input, call); !clicked) {
    return kiv::base::err(session::backend(std::move(clicked).error()));
  }
  return InputActionResult::single_success(InputDeliveryPath::WindowTargetedMouse);
}

}  // namespace kiv::driver_macos
