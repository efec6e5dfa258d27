#pragma once
// Small builders for the window tests on the fake desktop.

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "kiv/platform/process.hpp"
#include "native/wait_clock.hpp"

namespace kiv::driver_macos::native::testing {

using kiv::platform::FakePlatform;
using kiv::platform::ProcessId;
using kiv::platform::Rect;
using kiv::platform::WindowId;
using kiv::platform::WindowInfo;

inline WindowInfo fakeWindow(WindowId id, ProcessId pid, std::string name, std::string bundle_id,
                             std::optional<std::string> title, Rect frame = {10, 20, 300, 200}) {
  WindowInfo w;
  w.id = id;
  w.owner_pid = pid;
  w.app = {std::move(name), std::move(bundle_id)};
  w.title = std::move(title);
  w.frame = frame;
  return w;
}

// Installs a fresh fake desktop as the process's platform; uninstalls it at the end.
class InstalledFake {
 public:
  InstalledFake() : fake_(std::make_shared<FakePlatform>()) { install_platform(fake_); }
  ~InstalledFake() { install_platform(nullptr); }
  FakePlatform& operator*() { return *fake_; }
  FakePlatform* operator->() { return fake_.get(); }

 private:
  std::shared_ptr<FakePlatform> fake_;
};

// Two live processes whose executables this test can read: itself and its parent.
inline ProcessId selfPid() { return ::getpid(); }
inline ProcessId parentPid() { return ::getppid(); }
inline std::string executableOf(ProcessId pid) { return kiv::platform::process_executable_path(pid).value_or(""); }

// A process id that no process has (a reaped child's).
ProcessId exitedPid();

// A child process that waits until it is destroyed.
class LiveProcess {
 public:
  LiveProcess();
  ~LiveProcess();
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  ProcessId pid() const { return pid_; }

 private:
  ProcessId pid_ = 0;
};

// Time that moves only when slept on.
class FakeWaitClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() override {
    if (look_stop_armed_) {
      look_stop_armed_ = false;
      stop();
    }
    return now_;
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    now_ += duration;
    slept_ += duration;
    ++sleeps_;
    if (next_stop_.count() > 0 && !stop_in_look_) stop();
    else if (next_stop_.count() > 0) look_stop_armed_ = true;
  }
  std::chrono::milliseconds stopped() override { return stopped_; }
  std::chrono::milliseconds slept() const { return slept_; }
  int sleeps() const { return sleeps_; }
  // The process is stopped for `stop` in the next sleep; `meanwhile` happens then.
  void stop_in_next_sleep(std::chrono::milliseconds stop, std::function<void()> meanwhile) {
    next_stop_ = stop;
    meanwhile_ = std::move(meanwhile);
    stop_in_look_ = false;
  }
  // The process is stopped for `stop` in the look after the next sleep,
  // once the look has read what it saw and before it reads the clock;
  // `meanwhile` happens then.
  void stop_in_look_after_next_sleep(std::chrono::milliseconds stop, std::function<void()> meanwhile) {
    stop_in_next_sleep(stop, std::move(meanwhile));
    stop_in_look_ = true;
  }

 private:
  void stop() {
    now_ += next_stop_;
    stopped_ += next_stop_;
    next_stop_ = {};
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
  }

  bool stop_in_look_ = false;
  bool look_stop_armed_ = false;
  std::chrono::steady_clock::time_point now_{};
  std::chrono::milliseconds stopped_{0};
  std::chrono::milliseconds next_stop_{0};
  std::function<void()> meanwhile_;
  std::chrono::milliseconds slept_{0};
  int sleeps_ = 0;
};

}  // namespace kiv::driver_macos::native::testing
