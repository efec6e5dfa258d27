#pragma once
// Bounds a blocking call on a socket: when the call is still running at its
// deadline, the socket is shut down, so the call returns with an I/O error
// instead of waiting for a peer that stopped answering.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace kiv::platform::linux_x11 {

class CallWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  CallWatchdog() = default;
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  // While alive, watches `socket` until `deadline`; `expired()` tells
  // whether the watchdog shut it down. One guard at a time.
  class Guard {
   public:
    ~Guard() { disarm(); }
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), expired_(other.expired_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // Stops watching; true when the deadline passed first.
    bool disarm();

   private:
    friend class CallWatchdog;
    explicit Guard(CallWatchdog& owner) : owner_(&owner) {}
    CallWatchdog* owner_;
    bool expired_ = false;
  };

  [[nodiscard]] Guard arm(int socket, Clock::time_point deadline);
  // Shuts the watched socket down now, as if the deadline had passed; no
  // effect while nothing is watched.
  void expire_now();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool stopping_ = false;
  bool armed_ = false;
  bool fired_ = false;
  int socket_ = -1;
  Clock::time_point deadline_{};
};

}  // namespace kiv::platform::linux_x11
