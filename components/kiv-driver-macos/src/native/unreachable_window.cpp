#include "native/unreachable_window.hpp"

#include "native/helpers.hpp"

namespace kiv::driver_macos::native {

std::optional<NativeActionResponse> unreachableWindowFailure(const kiv::platform::Status& posted) {
  if (posted.ok()) return std::nullopt;
  const auto& error = posted.error();
  if (error.kind != kiv::platform::ErrorKind::unsupported || error.recovery_hint.empty()) return std::nullopt;
  return nativeActionError(error.message, error.recovery_hint);
}

std::optional<NativeActionResponse> vanishedWindowFailure(const kiv::platform::Status& posted) {
  if (posted.ok() || posted.error().kind != kiv::platform::ErrorKind::not_found) return std::nullopt;
  return nativeActionError(posted.error().message, "list the windows again and use a current window and its process");
}

std::optional<NativeActionResponse> unreachableDesktopFailure(const kiv::platform::Error& error) {
  using kiv::platform::ErrorKind;
  const bool unreachable = error.kind == ErrorKind::timed_out || error.kind == ErrorKind::unavailable ||
                           error.kind == ErrorKind::out_of_memory;
  if (!unreachable || error.recovery_hint.empty()) return std::nullopt;
  return nativeActionError(error.message, error.recovery_hint);
}

}  // namespace kiv::driver_macos::native
