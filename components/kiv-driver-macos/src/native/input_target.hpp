#pragma once
// Input target checks on a given platform (the bridge functions use the
// installed one).

#include <cstdint>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/platform/platform.hpp"
#include "native/wait_clock.hpp"

namespace kiv::driver_macos::native {

// Whether a running application still describes the process that now has
// its process id: the process runs and its executable is the one recorded.
bool inputApplicationMatchesProcess(const kiv::platform::RunningApplication& application);

std::int64_t runningApplicationPidOn(kiv::platform::Platform& platform, const std::string& bundle_id);

NativeActionResponse validateInputTargetOn(kiv::platform::Platform& platform, std::int64_t pid,
                                           std::int64_t window_number, bool require_window_focus);

// Activates the window (when not 0), then polls every 10 ms for up to one
// second until the application is frontmost with that window focused.
NativeActionResponse confirmInputFocusOn(kiv::platform::Platform& platform, std::int64_t pid,
                                         std::int64_t window_number, WaitClock& clock);

}  // namespace kiv::driver_macos::native
