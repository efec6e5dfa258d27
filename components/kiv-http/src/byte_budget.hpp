#pragma once
// Bytes that the connections of one listener may buffer together.

#include <atomic>
#include <cstddef>

namespace kiv::http::detail {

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

 private:
  std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace kiv::http::detail
