// Resolving input targets and preparing recipients.

#include "kiv/driver_macos/input_target.hpp"

#include <limits>
#include <string>

#include "kiv/base/quote.hpp"
#include "kiv/driver_common/text.hpp"
#include "kiv/driver_macos/activation.hpp"
#include "kiv/driver_macos/native/running_application.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/window_listing.hpp"

namespace kiv::driver_macos::session {

using kiv::driver_common::DriverError;
using kiv::driver_common::InputTarget;

namespace {

constexpr std::int64_t kMaxPid = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMaxWindowNumber = std::numeric_limits<std::uint32_t>::max();

kiv::base::Result<InputRecipient, DriverError> resolve_application(const std::string& bundle_id,
                                                                   native::input::InputCalls& calls) {
  if (kiv::driver_common::trim_unicode_whitespace(bundle_id).empty()) {
    return kiv::base::err(invalid_input("application bundle id must not be empty"));
  }
  const std::int64_t pid = calls.running_application_pid(bundle_id);
  if (pid > 0) return InputRecipient{pid, 0};
  if (pid == native::kNoRunningApplication) {
    return kiv::base::err(not_found("running application " + kiv::base::debug_quote(bundle_id)));
  }
  if (pid == native::kApplicationsUnanswered) {
    return kiv::base::err(backend("the desktop did not answer while its running applications were listed; "
                                  "recovery=check that the X server is responsive and not grabbed by another "
                                  "client, then retry"));
  }
  if (pid == native::kApplicationsUnreachable) {
    return kiv::base::err(backend("the desktop's running applications cannot be listed: its X display cannot be "
                                  "reached; recovery=set DISPLAY to a running X server and retry"));
  }
  if (pid == native::kSeveralRunningApplications) {
    return kiv::base::err(invalid_input("application " + kiv::base::debug_quote(bundle_id) +
                                        " has multiple running instances; select a window"));
  }
  return kiv::base::err(backend("invalid running application pid"));
}

kiv::base::Result<InputRecipient, DriverError> resolve_window(const kiv::driver_common::Window& window) {
  if (!window.process_id) return kiv::base::err(invalid_input("window is missing an owner process id"));
  auto number = window_number(window);
  if (!number) return kiv::base::err(std::move(number).error());
  // The observed process id read as a signed 32-bit number.
  const auto pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(*window.process_id));
  if (pid <= 0 || *number < 1 || *number > kMaxWindowNumber) {
    return kiv::base::err(invalid_input("window input requires a positive native window id and process id"));
  }
  return InputRecipient{pid, *number};
}

}  // namespace

InputBackends with_defaults(InputBackends backends) {
  if (!backends.calls) backends.calls = native::input::bridge_input_calls();
  if (!backends.foreground) backends.foreground = foreground::platform_foreground_control();
  return backends;
}

kiv::base::Result<InputRecipient, DriverError> resolve_input_target(const InputTarget& target,
                                                                   const InputBackends& backends) {
  if (std::holds_alternative<InputTarget::Foreground>(target.kind)) {
    return kiv::base::err(invalid_input("foreground input has no resolved recipient"));
  }
  if (const auto* app = std::get_if<InputTarget::ApplicationBundleId>(&target.kind)) {
    InputBackends filled = with_defaults(backends);
    return resolve_application(app->bundle_id, *filled.calls);
  }
  return resolve_window(std::get<InputTarget::Window>(target.kind).window);
}

kiv::base::Status<DriverError> prepare_input_recipient(std::int64_t pid, std::int64_t window_number,
                                                       const InputPreparation& preparation,
                                                       const InputBackends& backends) {
  if (preparation.focus_guard) return kiv::base::err(DriverError::unsupported("focus_guard"));
  if (std::holds_alternative<InputActivation::FocusWithoutRaise>(preparation.activation.kind)) {
    return kiv::base::err(DriverError::unsupported("focus_without_raise"));
  }
  InputBackends filled = with_defaults(backends);
  native::input::InputCalls& calls = *filled.calls;
  if (const auto* front = std::get_if<InputActivation::BringToFront>(&preparation.activation.kind)) {
    if (preparation.foreground_restore) return kiv::base::err(DriverError::unsupported("foreground_restore"));
    if (auto valid = calls.validate_input_target(pid, window_number, true); !valid) {
      return kiv::base::err(backend(std::move(valid).error()));
    }
    auto activated =
        application::run_activation_script(*filled.foreground, foreground::ForegroundRequest::for_process(pid));
    if (!activated) return activated;
    if (auto focused = calls.confirm_input_focus(pid, window_number); !focused) {
      return kiv::base::err(backend(std::move(focused).error()));
    }
    if (!front->wait.is_zero()) calls.sleep(front->wait);
  } else if (auto valid = calls.validate_input_target(pid, window_number, false); !valid) {
    return kiv::base::err(backend(std::move(valid).error()));
  }
  if (!preparation.settle.is_zero()) calls.sleep(preparation.settle);
  return kiv::base::Ok{};
}

}  // namespace kiv::driver_macos::session
