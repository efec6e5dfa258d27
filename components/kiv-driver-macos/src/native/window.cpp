// Windows: listing, input target checks, bundle lookups and mutation.

#include "native/failure_forms.hpp"
#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeWindowMutationResponse emptyWindowMutationResponse(std::string message, std::string recovery_hint) {
  NativeWindowMutationResponse response;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeWindowListResponse list_windows(NativeWindowListRequest) {
  // PLACEHOLDER until written on the platform layer.
  NativeWindowListResponse response;
  response.observed_at = nativeNowIso8601();
  response.error_message = notAvailableMessage("list_windows");
  response.recovery_hint = notAvailableRecovery("list_windows");
  return response;
}

NativeActionResponse validate_input_target(std::int64_t, std::int64_t, bool) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("validate_input_target");
}

NativeActionResponse confirm_input_focus(std::int64_t, std::int64_t) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("confirm_input_focus");
}

std::int64_t running_application_pid(std::string) {
  // PLACEHOLDER until written on the platform layer: 0 means no such application.
  return 0;
}

NativeBundleIdsByPidResponse bundle_ids_by_pid(NativeBundleIdsByPidRequest) {
  // PLACEHOLDER until written on the platform layer.
  NativeBundleIdsByPidResponse response;
  response.error_message = notAvailableMessage("bundle_ids_by_pid");
  response.recovery_hint = notAvailableRecovery("bundle_ids_by_pid");
  return response;
}

NativeWindowMutationResponse mutate_window(NativeWindowMutationRequest) {
  // PLACEHOLDER until written on the platform layer.
  return emptyWindowMutationResponse(notAvailableMessage("mutate_window"), notAvailableRecovery("mutate_window"));
}

}  // namespace kiv::driver_macos::native
