#pragma once
// Bounds a blocking call on a socket: when the call is still running at its
// deadline, the socket is shut down, so the call returns with an I/O error
// instead of waiting for a peer that stopped answering. Time in which this
// process did not run (stopped, or starved) does not count: the deadline
// moves on by it.
//
// Its one thread also runs jobs that cannot be bounded this way (opening a
// connection, which has no socket to watch yet), so a process that opens
// and watches one connection starts one thread, not two.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace kiv::platform::linux_x11 {

class CallWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  CallWatchdog();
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

  // Runs `job` on the watchdog's thread, which watches again once the job
  // returns. A job's ticket, for `abandon`.
  std::uint64_t run(std::function<void()> job);
  // A job that may never return (its peer stopped answering) keeps its
  // thread: the thread ends when the job does, and another one watches
  // from now on. No effect once the job has returned.
  void abandon(std::uint64_t ticket);

 private:
  struct Shared;
  void start_thread_locked();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace kiv::platform::linux_x11
