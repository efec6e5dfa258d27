#include "kiv/driver_macos/native_call.hpp"

namespace kiv::driver_macos::native::error {

std::string NativeDriverError::to_string() const {
  return "macos native " + operation + " failed: " + message + "; recovery=" + recovery;
}

NativeDriverError native_driver_error(std::string_view operation, std::optional<std::string> error_message,
                                      std::optional<std::string> recovery_hint) {
  return NativeDriverError{std::string(operation),
                           error_message ? std::move(*error_message) : std::string(kUnknownNativeError),
                           recovery_hint ? std::move(*recovery_hint) : std::string(kDefaultNativeRecovery)};
}

kiv::base::Status<std::string> native_action_result(std::string_view operation, NativeActionResponse response) {
  std::optional<kiv::base::Ok> value;
  if (response.ok) value.emplace();
  return native_result(operation, value, std::move(response.error_message), std::move(response.recovery_hint));
}

}  // namespace kiv::driver_macos::native::error

namespace kiv::driver_macos::native::tree {

std::string join_recovery(std::string_view message, const std::optional<std::string>& recovery_hint) {
  std::string text(message);
  if (recovery_hint) text += "; recovery: " + *recovery_hint;
  return text;
}

}  // namespace kiv::driver_macos::native::tree

namespace kiv::driver_macos::session {

using kiv::driver_common::DriverError;

DriverError invalid_input(std::string message) { return DriverError::invalid_input(std::move(message)); }
DriverError backend(std::string message) { return DriverError::backend(std::move(message)); }
DriverError not_found(std::string subject) { return DriverError::not_found(std::move(subject)); }

}  // namespace kiv::driver_macos::session
