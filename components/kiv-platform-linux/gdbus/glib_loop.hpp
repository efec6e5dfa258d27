#pragma once
// A private GLib main context for one blocking call: made current on this
// thread while it lives, so asynchronous replies are dispatched only while
// the call runs it, and never on another thread.

#include <glib.h>

#include <chrono>
#include <functional>

namespace kiv::platform::linux_x11 {

class GlibCallLoop {
 public:
  GlibCallLoop();
  ~GlibCallLoop();
  GlibCallLoop(const GlibCallLoop&) = delete;
  GlibCallLoop& operator=(const GlibCallLoop&) = delete;

  // Dispatches until `done` holds or `deadline` passes; true when done.
  bool run_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

 private:
  GMainContext* context_;
};

}  // namespace kiv::platform::linux_x11
