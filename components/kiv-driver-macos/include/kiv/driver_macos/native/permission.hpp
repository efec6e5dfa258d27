#pragma once
// The raw native permission statuses, as names, for `kiv doctor`.

#include <optional>
#include <string>

#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::native::permission {

struct NativePermissionReport {
  std::string screen_recording;  // "granted", "missing", "timed_out" or "failed"
  std::string screen_capture_kit;
  std::optional<std::string> screen_capture_kit_error;
  std::string accessibility;
  friend bool operator==(const NativePermissionReport&, const NativePermissionReport&) = default;
};

std::string native_status_name(NativePermissionStatus status);

NativePermissionReport native_permission_report(const NativePermissionProbeResponse& response);

// Asks the native layer once, through the bridge; never fails.
NativePermissionReport probe_native_permissions();

}  // namespace kiv::driver_macos::native::permission
