#include "kiv/driver_macos/native/permission.hpp"

namespace kiv::driver_macos::native::permission {

std::string native_status_name(NativePermissionStatus status) {
  switch (status) {
    case NativePermissionStatus::Granted:
      return "granted";
    case NativePermissionStatus::Missing:
      return "missing";
    case NativePermissionStatus::TimedOut:
      return "timed_out";
    case NativePermissionStatus::Failed:
      break;
  }
  return "failed";
}

NativePermissionReport native_permission_report(const NativePermissionProbeResponse& response) {
  return NativePermissionReport{native_status_name(response.screen_recording),
                                native_status_name(response.screen_capture_kit), response.screen_capture_kit_error,
                                native_status_name(response.accessibility)};
}

NativePermissionReport probe_native_permissions() {
  return native_permission_report(kiv::driver_macos::bridge::probe_permissions());
}

}  // namespace kiv::driver_macos::native::permission
