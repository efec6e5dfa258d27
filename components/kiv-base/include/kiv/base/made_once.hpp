#pragma once
// std::call_once without the C library's once-call: bin/kiv links its C++
// runtime and unwinder statically, and an exception (memory running out)
// unwinding through pthread_once's frames ends the process. Here what the
// call throws passes to the caller, and the next caller tries again.

#include <atomic>
#include <mutex>
#include <utility>

namespace kiv::base {

class MadeOnce {
 public:
  template <typename Make>
  void call(Make&& make) {
    if (done_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    if (done_.load(std::memory_order_relaxed)) return;
    std::forward<Make>(make)();
    done_.store(true, std::memory_order_release);
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> done_{false};
};

}  // namespace kiv::base
