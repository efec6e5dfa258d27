#include "kiv/driver_macos/permission_api.hpp"

namespace kiv::driver_macos {

using kiv::driver_common::PermissionStatus;

namespace {

constexpr const char* kNoAnswer =
    "the desktop did not answer the permission probe in time; recovery=retry when the X server answers";

}  // namespace

PermissionStatus permission_status_from_name(std::string_view name) {
  if (name == "granted") return PermissionStatus::Granted;
  if (name == "missing") return PermissionStatus::Missing;
  return PermissionStatus::Unknown;
}

PermissionApi::PermissionApi()
    : PermissionApi(native::permission::probe_native_permissions, foreground::platform_foreground_control()) {}

PermissionApi::PermissionApi(NativeProbe native, std::shared_ptr<foreground::ForegroundControl> foreground)
    : native_(std::move(native)), foreground_(std::move(foreground)) {}

kiv::base::Result<kiv::driver_common::PermissionProbe, kiv::driver_common::DriverError> PermissionApi::probe() const {
  const native::permission::NativePermissionReport report = native_();
  // Only a desktop that did not answer times the trust to post input out: nothing was learnt.
  if (report.accessibility == "timed_out") return kiv::base::err(kiv::driver_common::DriverError::backend(kNoAnswer));
  kiv::driver_common::PermissionProbe probe;
  probe.screen_recording = permission_status_from_name(report.screen_recording);
  probe.screen_capture_kit = permission_status_from_name(report.screen_capture_kit);
  probe.accessibility = permission_status_from_name(report.accessibility);
  const bool can_activate = foreground_ && foreground_->check_activation().ok();
  probe.automation_to_system_events = can_activate ? PermissionStatus::Granted : PermissionStatus::Missing;
  return probe;
}

}  // namespace kiv::driver_macos
