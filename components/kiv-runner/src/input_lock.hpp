#pragma once
// The input lock: a first-in, first-out asynchronous lock of the event loop.
// `lock` posts its continuation with a guard once the lock is free; dropping
// the guard hands the lock to the next waiter.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kiv::runner {

class InputLock : public std::enable_shared_from_this<InputLock> {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::shared_ptr<InputLock> lock) : lock_(std::move(lock)) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::move(other.lock_);
      }
      return *this;
    }
    ~Guard() { release(); }
    explicit operator bool() const { return lock_ != nullptr; }

   private:
    void release() {
      if (auto lock = std::move(lock_)) lock->unlock();
    }
    std::shared_ptr<InputLock> lock_;
  };

  explicit InputLock(boost::asio::io_context& io) : io_(io) {}

  void lock(std::function<void(Guard)> continuation) {
    {
      std::lock_guard hold(mutex_);
      if (held_) {
        waiters_.push_back(std::move(continuation));
        return;
      }
      held_ = true;
    }
    grant(std::move(continuation));
  }

 private:
  void grant(std::function<void(Guard)> continuation) {
    boost::asio::post(io_, [self = shared_from_this(), continuation = std::move(continuation)]() mutable {
      continuation(Guard(self));
    });
  }
  void unlock() {
    std::function<void(Guard)> next;
    {
      std::lock_guard hold(mutex_);
      if (waiters_.empty()) {
        held_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    grant(std::move(next));
  }

  boost::asio::io_context& io_;
  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void(Guard)>> waiters_;
};

}  // namespace kiv::runner
