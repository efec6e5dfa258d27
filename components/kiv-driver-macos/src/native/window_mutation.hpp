#pragma once
// Window mutation on a given platform (the bridge function uses the installed one).

#include <cstdint>
#include <optional>
#include <string>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/platform/platform.hpp"
#include "native/wait_clock.hpp"

namespace kiv::driver_macos::native {

struct NativeWindowFrame {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const NativeWindowFrame&, const NativeWindowFrame&) = default;
};

NativeWindowFrame windowFrame(const kiv::platform::WindowInfo& window);

NativeWindowMutationResponse emptyWindowMutationResponse(std::string message, std::string recovery_hint,
                                                         NativeWindowFrame before, NativeWindowFrame after,
                                                         bool was_minimized, bool is_minimized);

struct WindowMutationTarget {
  kiv::platform::WindowInfo window;
  std::string path;  // how it was found, e.g. "pid=7 window_number=9 ax_window_index=0"
};

// The application's windows (front to back) stand for its accessibility
// windows; none when no window matches.
kiv::platform::Result<std::optional<WindowMutationTarget>> resolveWindowMutationTarget(
    kiv::platform::Platform& platform, const NativeWindowMutationRequest& request);

// The window manager applies changes after the request returns, so the after
// state is read until it shows the change and holds still, for at most half
// a second.
NativeWindowMutationResponse mutateWindowOn(kiv::platform::Platform& platform,
                                            const NativeWindowMutationRequest& request, WaitClock& clock);

}  // namespace kiv::driver_macos::native
