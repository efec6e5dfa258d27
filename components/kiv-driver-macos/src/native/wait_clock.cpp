#include "native/wait_clock.hpp"

#include <thread>

#include "kiv/base/process_stops.hpp"

namespace kiv::driver_macos::native {

namespace {

class SystemWaitClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  std::chrono::milliseconds stopped() override {
    kiv::base::watch_stops();
    return kiv::base::time_stopped();
  }
};

}  // namespace

WaitClock& systemWaitClock() {
  static SystemWaitClock clock;
  return clock;
}

}  // namespace kiv::driver_macos::native
