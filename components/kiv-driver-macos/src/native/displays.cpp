// Display listing.

#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeDisplayListResponse list_displays() {
  // PLACEHOLDER until written on the platform layer.
  NativeDisplayListResponse response;
  response.captured_at = nativeNowIso8601();
  response.error_message = notAvailableMessage("list_displays");
  response.recovery_hint = notAvailableRecovery("list_displays");
  return response;
}

}  // namespace kiv::driver_macos::native
