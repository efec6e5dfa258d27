// Permission probes. On X11: accessibility is the trust to synthesise input
// (the display opens and offers XTEST), screen recording a 1x1 root capture,
// the capture kit probe the Composite extension (single windows, covered ones
// too).

#include <chrono>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/bounded_wait.hpp"
#include "native/helpers.hpp"

namespace kiv::driver_macos::native {

namespace {

namespace platform = kiv::platform;

constexpr auto kProbeTimeout = std::chrono::seconds(3);
constexpr const char* kProbeTimedOut = "ScreenCaptureKit permission probe timed out after 3 seconds";

// A desktop that did not answer establishes nothing: a time-out, not a missing permission.
NativePermissionStatus grantedOrMissing(const platform::PermissionProbe& probe) {
  switch (probe.state) {
    case platform::PermissionState::granted:
      return NativePermissionStatus::Granted;
    case platform::PermissionState::timed_out:
      return NativePermissionStatus::TimedOut;
    case platform::PermissionState::missing:
    case platform::PermissionState::failed:
      break;
  }
  return NativePermissionStatus::Missing;
}

struct ScreenCaptureKitProbe {
  NativePermissionStatus status = NativePermissionStatus::Failed;
  std::optional<std::string> errorMessage;
};

ScreenCaptureKitProbe screenCaptureKitOutcome(const platform::PermissionProbe& probe) {
  switch (probe.state) {
    case platform::PermissionState::granted:
      return {NativePermissionStatus::Granted, std::nullopt};
    case platform::PermissionState::timed_out:
      return {NativePermissionStatus::TimedOut, kProbeTimedOut};
    case platform::PermissionState::missing:
    case platform::PermissionState::failed:
      break;
  }
  return {NativePermissionStatus::Failed, probe.detail.value_or("ScreenCaptureKit returned no shareable content")};
}

NativePermissionProbeResponse answer(ScreenCaptureKitProbe kit, NativePermissionStatus screen_recording,
                                     NativePermissionStatus accessibility) {
  NativePermissionProbeResponse response;
  response.screen_recording = screen_recording;
  response.screen_capture_kit = kit.status;
  response.screen_capture_kit_error = std::move(kit.errorMessage);
  response.accessibility = accessibility;
  return response;
}

}  // namespace

NativePermissionProbeResponse probe_permissions() {
  auto desktop = current_platform();
  if (!desktop) {
    return answer({NativePermissionStatus::Failed, "no desktop platform is available in this process"},
                  NativePermissionStatus::Missing, NativePermissionStatus::Missing);
  }
  auto report = nativeWaitBounded<platform::PermissionReport>(
      kProbeTimeout, [desktop] { return desktop->permissions().probe(kProbeTimeout); });
  if (!report) {
    return answer({NativePermissionStatus::TimedOut, kProbeTimedOut}, NativePermissionStatus::TimedOut,
                  NativePermissionStatus::TimedOut);
  }
  return answer(screenCaptureKitOutcome(report->window_capture), grantedOrMissing(report->screen_recording),
                grantedOrMissing(report->accessibility));
}

}  // namespace kiv::driver_macos::native
