#pragma once
// The clock the waiting window functions read and sleep on; tests pass
// their own so that no test waits for real.

#include <chrono>

namespace kiv::driver_macos::native {

class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // The time the process has spent stopped so far (Ctrl-Z, SIGSTOP).
  virtual std::chrono::milliseconds stopped() = 0;
};

// steady_clock, std::this_thread::sleep_for and the process's measured stops.
WaitClock& systemWaitClock();

}  // namespace kiv::driver_macos::native
