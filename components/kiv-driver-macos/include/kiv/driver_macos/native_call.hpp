#pragma once
// How the session calls the native layer: judging a native response,
// rendering a native failure, and building the session's own driver errors.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::native::error {

inline constexpr std::string_view kUnknownNativeError = "unknown native error";
inline constexpr std::string_view kDefaultNativeRecovery = "retry or run kiv doctor";

// The failure of one native operation. The session renders it at once and
// carries only the text.
struct NativeDriverError {
  std::string operation;
  std::string message;   // the native error message, or "unknown native error"
  std::string recovery;  // the native recovery hint, or "retry or run kiv doctor"

  // "macos native {operation} failed: {message}; recovery={recovery}"
  std::string to_string() const;
  friend bool operator==(const NativeDriverError&, const NativeDriverError&) = default;
};

NativeDriverError native_driver_error(std::string_view operation, std::optional<std::string> error_message,
                                      std::optional<std::string> recovery_hint);

// The value when present (any message is then dropped unread), else the
// rendered failure of `operation`.
template <typename T>
kiv::base::Result<T, std::string> native_result(std::string_view operation, std::optional<T> value,
                                                std::optional<std::string> error_message,
                                                std::optional<std::string> recovery_hint) {
  if (value) return std::move(*value);
  return kiv::base::err(native_driver_error(operation, std::move(error_message), std::move(recovery_hint)).to_string());
}

// An action response, judged by its `ok` flag alone.
kiv::base::Status<std::string> native_action_result(std::string_view operation, NativeActionResponse response);

}  // namespace kiv::driver_macos::native::error

namespace kiv::driver_macos::native::tree {

// `message` alone without a hint, else "{message}; recovery: {hint}".
std::string join_recovery(std::string_view message, const std::optional<std::string>& recovery_hint);

}  // namespace kiv::driver_macos::native::tree

namespace kiv::driver_macos::session {

// The session's own driver errors; each text is taken unchanged.
kiv::driver_common::DriverError invalid_input(std::string message);
kiv::driver_common::DriverError backend(std::string message);
// `subject` only: the error reads "{subject} was not found".
kiv::driver_common::DriverError not_found(std::string subject);

}  // namespace kiv::driver_macos::session
