#pragma once
// A thread that runs handed-in work in order and, between pieces of work,
// serves the events of one file descriptor. Callers wait for their work's
// answer; the thread never waits for a caller. It starts with the first
// work; when it cannot be started, that work fails and the next one tries
// again.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "kiv/base/result.hpp"

namespace kiv::platform::linux_x11 {

class OwnerThread {
 public:
  // `serve` runs on the thread whenever `watched` (the last value it set)
  // is readable, and after every piece of work.
  explicit OwnerThread(std::function<void()> serve);
  ~OwnerThread();
  OwnerThread(const OwnerThread&) = delete;
  OwnerThread& operator=(const OwnerThread&) = delete;

  // Runs `work` on the thread and waits for it, calling `while_waiting`
  // (when given) every few milliseconds until it is done. Fails, without
  // running `work`, when the thread cannot be started.
  kiv::base::Status<> run(const std::function<void()>& work, const std::function<void()>& while_waiting = {});
  // Only from the thread itself: the descriptor to watch, or -1.
  void watch(int fd) { watched_ = fd; }

 private:
  void loop();
  void wake();

  std::function<void()> serve_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::function<void()>*> queue_;
  std::uint64_t finished_ = 0;
  std::uint64_t queued_ = 0;
  bool stopping_ = false;
  int wake_[2] = {-1, -1};
  int watched_ = -1;
  std::thread thread_;  // under `mutex_`
  std::atomic<std::thread::id> id_{};
};

}  // namespace kiv::platform::linux_x11
