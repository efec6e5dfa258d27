#pragma once
// The desktop platform on an X11 server.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kiv/platform/platform.hpp"

namespace kiv::platform::linux_x11 {

struct X11Options {
  // The display to use; none means $DISPLAY, read when the first call connects.
  std::optional<std::string> display_name;
  // Longest wait for the server: when connecting and for every call.
  std::chrono::milliseconds timeout{10000};
};

// Connects lazily on the first call and again after the server was lost;
// without a display every call fails with "cannot open X display {name}"
// ("(unset)" without a name) and the hint "set DISPLAY to a running X server
// and retry". Calls are serialised; each platform object holds one X
// connection, so threads that need to work in parallel make their own.
std::unique_ptr<Platform> make_x11_platform(X11Options options = {});

// The same, but clipboard contents are served by a holder process started
// from `clipboard_holder_executable` (see clipboard_holder.hpp), so they
// outlive this process; the other form serves them from a thread of this
// process while it lives.
std::unique_ptr<Platform> make_x11_platform(X11Options options, std::string clipboard_holder_executable);

}  // namespace kiv::platform::linux_x11
