// Input target checks: is the target still there, and can it be focused.

#include <algorithm>
#include <chrono>
#include <optional>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/process.hpp"
#include "native/helpers.hpp"
#include "native/input_target.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

using kiv::platform::PermissionState;
using kiv::platform::WindowId;

constexpr auto kPermissionProbeTimeout = std::chrono::seconds(3);
constexpr auto kFocusWait = std::chrono::seconds(1);
constexpr auto kFocusPoll = std::chrono::milliseconds(10);

bool validWindowNumber(std::int64_t window_number) {
  return window_number >= 1 && window_number <= 4294967295LL;
}

// The application's own windows stand for its accessibility windows.
bool processOwnsWindow(kiv::platform::Platform& platform, std::int64_t pid, std::int64_t window_number) {
  if (!validWindowNumber(window_number)) return false;
  auto windows = platform.window_server().windows_of(pid);
  if (!windows.ok()) return false;
  return std::any_of(windows->begin(), windows->end(),
                     [&](const auto& w) { return w.id == static_cast<WindowId>(window_number); });
}

// On X the trust to post input is a display that answers and offers XTEST:
// the probe's own account of why not, never a permission to grant.
std::optional<NativeActionResponse> inputRefusal(const kiv::platform::PermissionProbe& accessibility) {
  switch (accessibility.state) {
    case PermissionState::granted:
      return std::nullopt;
    case PermissionState::timed_out:
      return nativeActionError(accessibility.detail.value_or("the X display did not answer in time"),
                               "check that the X server is responsive and not grabbed by another client, then retry");
    case PermissionState::missing:
    case PermissionState::failed:
      break;
  }
  return nativeActionError(accessibility.detail.value_or("the X display takes no synthetic input"),
                           "set DISPLAY to a running X server that offers the XTEST extension and retry");
}

NativeActionResponse notRunning() {
  return nativeActionError("target is not a running application", "resolve the target again");
}

bool focusConfirmed(kiv::platform::Platform& platform, std::int64_t pid, std::int64_t window_number) {
  auto frontmost = platform.workspace().frontmost_application();
  if (!frontmost.ok() || !*frontmost || (*frontmost)->pid != pid) return false;
  if (window_number == 0) return true;
  auto focused = platform.window_server().focused_window();
  return focused.ok() && *focused && **focused == static_cast<WindowId>(window_number);
}

}  // namespace

NativeActionResponse validateInputTargetOn(kiv::platform::Platform& platform, std::int64_t pid,
                                           std::int64_t window_number, bool require_window_focus) {
  auto permissions = platform.permissions().probe(kPermissionProbeTimeout);
  if (auto refused = inputRefusal(permissions.accessibility)) return *refused;
  if (!kiv::platform::process_is_running(pid)) return notRunning();
  if (window_number == 0) return nativeActionOk();

  auto stale = [] { return nativeActionError("target window or owner is stale", "resolve the target again"); };
  if (!validWindowNumber(window_number)) return stale();
  auto window = platform.window_server().find_window(static_cast<WindowId>(window_number));
  if (!window.ok() || !*window || (*window)->owner_pid != pid) return stale();

  if (require_window_focus && !processOwnsWindow(platform, pid, window_number)) {
    return nativeActionError("target window could not be resolved through AX",
                             "resolve a current window with accessible focus support");
  }
  return nativeActionOk();
}

// Raising alone gives an X window no focus, so the window is activated:
// raised, focused and its application made frontmost.
NativeActionResponse confirmInputFocusOn(kiv::platform::Platform& platform, std::int64_t pid,
                                         std::int64_t window_number, WaitClock& clock) {
  if (!kiv::platform::process_is_running(pid)) return notRunning();
  if (window_number != 0) {
    if (!processOwnsWindow(platform, pid, window_number)) {
      return nativeActionError("target window could not be resolved through AX", "resolve the target again");
    }
    auto raised = platform.workspace().activate_window(static_cast<WindowId>(window_number));
    if (!raised.ok()) {
      return nativeActionError("target window raise failed: " + std::to_string(axErrorCodeFor(raised.error())),
                               "focus the target window and retry");
    }
  }
  // A wait the process was stopped in ends only after a look made since the
  // stop: the focus may have come meanwhile.
  const auto deadline = clock.now() + kFocusWait;
  for (;;) {
    if (!kiv::platform::process_is_running(pid)) break;
    const auto stopped_before = clock.stopped();
    if (focusConfirmed(platform, pid, window_number)) return nativeActionOk();
    clock.sleep_for(kFocusPoll);
    if (clock.now() >= deadline && clock.stopped() == stopped_before) break;
  }
  return nativeActionError("target activation or window focus was not confirmed",
                           "resolve and focus the target again");
}

NativeActionResponse validate_input_target(std::int64_t pid, std::int64_t window_number, bool require_window_focus) {
  auto platform = current_platform();
  if (!platform) return nativeActionError(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));
  return validateInputTargetOn(*platform, pid, window_number, require_window_focus);
}

NativeActionResponse confirm_input_focus(std::int64_t pid, std::int64_t window_number) {
  auto platform = current_platform();
  if (!platform) return nativeActionError(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));
  return confirmInputFocusOn(*platform, pid, window_number, systemWaitClock());
}

}  // namespace kiv::driver_macos::native
