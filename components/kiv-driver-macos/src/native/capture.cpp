// Window capture.

#include "native/failure_forms.hpp"
#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeWindowCaptureResponse emptyWindowCaptureResponse(std::string message, std::string recovery_hint) {
  NativeWindowCaptureResponse response;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeWindowCaptureResponse capture_window_image(NativeWindowCaptureRequest) {
  // PLACEHOLDER until written on the platform layer.
  return emptyWindowCaptureResponse(notAvailableMessage("capture_window_image"),
                                    notAvailableRecovery("capture_window_image"));
}

}  // namespace kiv::driver_macos::native
