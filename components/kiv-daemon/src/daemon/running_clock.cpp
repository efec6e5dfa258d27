#include "daemon/running_clock.hpp"

#include <algorithm>

namespace kiv::daemon {

RunningClock::RunningClock(SteadyNow steady_now, std::chrono::steady_clock::duration longest_step)
    : steady_now_(std::move(steady_now)), longest_step_(longest_step), last_look_(steady_now_()) {}

std::chrono::steady_clock::duration RunningClock::now() {
  std::lock_guard lock(mutex_);
  const auto look = steady_now_();
  if (look > last_look_) {
    running_ += std::min(look - last_look_, longest_step_);
    last_look_ = look;
  }
  return running_;
}

}  // namespace kiv::daemon
