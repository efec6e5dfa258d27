// Permission probes.

#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativePermissionProbeResponse probe_permissions() {
  // PLACEHOLDER until written on the platform layer: the probe has no failure
  // fields, so the capture kit status carries the explanation.
  NativePermissionProbeResponse response;
  response.screen_recording = NativePermissionStatus::Missing;
  response.screen_capture_kit = NativePermissionStatus::Failed;
  response.screen_capture_kit_error = notAvailableMessage("probe_permissions");
  response.accessibility = NativePermissionStatus::Missing;
  return response;
}

}  // namespace kiv::driver_macos::native
