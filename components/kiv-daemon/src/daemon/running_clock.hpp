#pragma once
// The time the daemon has been running: a steady clock that leaves out the
// time the process was stopped (Ctrl-Z of a foreground daemon, SIGSTOP),
// which the steady clock counts. Whoever looks advances it by the steady
// time since the last look, but by at most `longest_step`: a look that
// comes later than that followed a time the process did not run (or ran far
// behind, which is counted short as well). Someone must look at least every
// `longest_step` while the time is measured (the lease ticker does).

#include <chrono>
#include <functional>
#include <mutex>

namespace kiv::daemon {

class RunningClock {
 public:
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kLongestStep{1};

  explicit RunningClock(SteadyNow steady_now = [] { return std::chrono::steady_clock::now(); },
                        std::chrono::steady_clock::duration longest_step = kLongestStep);

  // The running time since the clock was made.
  std::chrono::steady_clock::duration now();

 private:
  SteadyNow steady_now_;
  std::chrono::steady_clock::duration longest_step_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_look_;
  std::chrono::steady_clock::duration running_{0};
};

}  // namespace kiv::daemon
