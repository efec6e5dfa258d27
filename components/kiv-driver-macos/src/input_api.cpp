// Pointer actions and foreground typing of InputApi.

#include "kiv/driver_macos/input_api.hpp"

#include <variant>

#include "kiv/driver_macos/native_call.hpp"
#include "kiv/platform/key_codes.hpp"

namespace kiv::driver_macos::session {

using kiv::driver_common::Click;
using kiv::driver_common::DriverError;
using kiv::driver_common::InputPolicy;
using kiv::driver_common::TextSubmit;

kiv::base::Result<std::uint64_t, DriverError> duration_millis(kiv::base::Duration duration) {
  auto millis = duration.checked_millis();
  if (!millis) {
    return kiv::base::err(invalid_input("duration too large: out of range integral type conversion attempted"));
  }
  return *millis;
}

kiv::base::Result<ClickParts, DriverError> click_parts(const Click& click) {
  kiv::base::Duration interval;
  std::uint64_t count = 1;
  if (const auto* twice = std::get_if<Click::Double>(&click.kind)) {
    count = 2;
    interval = twice->interval;
  } else if (const auto* repeated = std::get_if<Click::Repeated>(&click.kind)) {
    if (repeated->count == 0) return kiv::base::err(invalid_input("repeated click count must be greater than zero"));
    count = repeated->count;
    interval = repeated->interval;
  }
  auto millis = duration_millis(interval);
  if (!millis) return kiv::base::err(std::move(millis).error());
  if (interval > kMaxClickInterval) {
    return kiv::base::err(invalid_input("click interval must not exceed 60 seconds"));
  }
  return ClickParts{count, *millis};
}

kiv::base::Result<TypeTextPlan, DriverError> type_text_parts(const kiv::driver_common::TypeTextOptions& options) {
  if (options.submit == TextSubmit::Search || options.submit == TextSubmit::Done || options.submit == TextSubmit::Go) {
    return kiv::base::err(invalid_input("text submit " + std::string(kiv::driver_common::debug_name(options.submit)) +
                                        " is not supported by the macOS desktop driver yet"));
  }
  auto delay = duration_millis(options.inter_char_delay);
  if (!delay) return kiv::base::err(std::move(delay).error());
  return TypeTextPlan{options.submit == TextSubmit::Return, kiv::platform::key::return_key, *delay};
}

kiv::base::Status<DriverError> type_text_foreground(const std::string& text,
                                                    const kiv::driver_common::TypeTextOptions& options,
                                                    const InputBackends& backends) {
  if (options.policy == InputPolicy::BackgroundOnly) {
    return kiv::base::err(invalid_input("foreground type_text cannot use background_only input policy"));
  }
  auto plan = type_text_parts(options);
  if (!plan) return kiv::base::err(std::move(plan).error());
  InputBackends filled = with_defaults(backends);
  native::input::InputCalls& calls = *filled.calls;
  auto failed = [](std::string failure) { return kiv::base::err(backend(std::move(failure))); };

  if (options.replace_existing) {
    // Select-all is Control+A on this desktop, as paste is Control+V.
    if (auto sent = native::input::hotkey_foreground(calls, kiv::platform::key::a, false, false, false, true); !sent) {
      return failed(std::move(sent).error());
    }
    calls.sleep(kTypingStepWait);
    if (auto sent = native::input::press_key_foreground(calls, kiv::platform::key::delete_key); !sent) {
      return failed(std::move(sent).error());
    }
    calls.sleep(kTypingStepWait);
  }
  if (auto sent = native::input::type_text_foreground(calls, text, plan->inter_char_delay_ms); !sent) {
    return failed(std::move(sent).error());
  }
  if (plan->press_return) {
    calls.sleep(kTypingStepWait);
    if (auto sent = native::input::press_key_foreground(calls, plan->return_key_code); !sent) {
      return failed(std::move(sent).error());
    }
  }
  if (!options.settle.is_zero()) calls.sleep(options.settle);
  return kiv::base::Ok{};
}

}  // namespace kiv::driver_macos::session

namespace kiv::driver_macos {

using kiv::driver_common::DisturbanceLevel;
using kiv::driver_common::DriverError;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::InputDeliveryPath;

namespace {

InputActionResult foreground_result(DisturbanceLevel mouse, DisturbanceLevel focus) {
  InputActionResult result = InputActionResult::single_success(InputDeliveryPath::ForegroundSystemEvents);
  result.mouse_disturbance = mouse;
  result.focus_disturbance = focus;
  return result;
}

}  // namespace

InputApi::InputApi() : InputApi(session::InputBackends{}) {}

InputApi::InputApi(session::InputBackends backends) : backends_(session::with_defaults(std::move(backends))) {}

kiv::base::Result<kiv::driver_common::Point, DriverError> InputApi::current_position() const {
  auto point = native::pointer::current_mouse_logical_point(*backends_.calls);
  if (!point) return kiv::base::err(session::backend(std::move(point).error()));
  return *point;
}

kiv::base::Result<InputActionResult, DriverError> InputApi::move_to(double x, double y) const {
  auto moved = native::pointer::move_point(*backends_.calls, x, y, native::pointer::kLeftButton);
  if (!moved) {
    // A point on no display is the caller's mistake, not the desktop's failure.
    if (native::pointer::is_off_display_refusal(moved.error())) {
      return kiv::base::err(session::invalid_input(std::move(moved).error()));
    }
    return kiv::base::err(session::backend(std::move(moved).error()));
  }
  return foreground_result(DisturbanceLevel::Temporary, DisturbanceLevel::None);
}

kiv::base::Result<InputActionResult, DriverError> InputApi::click_at(const kiv::driver_common::Click& click, double x,
                                                                     double y) const {
  auto parts = session::click_parts(click);
  if (!parts) return kiv::base::err(std::move(parts).error());
  auto clicked = native::pointer::click_point(*backends_.calls, x, y, native::pointer::kLeftButton,
                                              static_cast<std::int64_t>(parts->count), parts->interval_ms);
  if (!clicked) {
    // A point on no display is the caller's mistake, not the desktop's failure.
    if (native::pointer::is_off_display_refusal(clicked.error())) {
      return kiv::base::err(session::invalid_input(std::move(clicked).error()));
    }
    return kiv::base::err(session::backend(std::move(clicked).error()));
  }
  return foreground_result(DisturbanceLevel::Temporary, DisturbanceLevel::Unknown);
}

kiv::base::Result<InputActionResult, DriverError> InputApi::type_text(
    const std::string& text, const kiv::driver_common::TypeTextOptions& options) const {
  auto typed = session::type_text_foreground(text, options, backends_);
  if (!typed) return kiv::base::err(std::move(typed).error());
  // The desktop read the focus as each key went: every one reached the window that had it first.
  return foreground_result(DisturbanceLevel::None, DisturbanceLevel::None);
}

}  // namespace kiv::driver_macos
