#pragma once
// Bytes that connections may buffer together: a listener's WebSockets, or
// those of every listener of a daemon sharing one budget.

#include <atomic>
#include <cstddef>

namespace kiv::http {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  // Takes `n` bytes if they fit.
  bool take(std::size_t n) {
    std::size_t used = used_.load();
    do {
      if (n > limit_ || used > limit_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
  }
  // Takes `n` bytes even past the limit (what is already buffered).
  void charge(std::size_t n) { used_.fetch_add(n); }
  void give(std::size_t n) { used_.fetch_sub(n); }
  std::size_t used() const { return used_.load(); }
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace kiv::http
