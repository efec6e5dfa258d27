#include "call_watchdog.hpp"

#include <sys/socket.h>

#include <system_error>

namespace kiv::platform::linux_x11 {

CallWatchdog::~CallWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

CallWatchdog::Guard CallWatchdog::arm(int socket, Clock::time_point deadline) {
  Guard guard(*this);
  {
    std::lock_guard lock(mutex_);
    armed_ = true;
    fired_ = false;
    socket_ = socket;
    deadline_ = deadline;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        armed_ = false;  // no thread to spare: the call runs unbounded
      }
    }
  }
  changed_.notify_all();
  return guard;
}

bool CallWatchdog::Guard::disarm() {
  if (owner_ == nullptr) return expired_;
  std::lock_guard lock(owner_->mutex_);
  expired_ = owner_->fired_;
  owner_->armed_ = false;
  owner_->fired_ = false;
  owner_ = nullptr;
  return expired_;
}

void CallWatchdog::expire_now() {
  std::lock_guard lock(mutex_);
  if (!armed_ || fired_) return;
  fired_ = true;
  ::shutdown(socket_, SHUT_RDWR);
}

void CallWatchdog::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!armed_ || fired_) {
      changed_.wait(lock);
      continue;
    }
    if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !fired_ &&
        Clock::now() >= deadline_) {
      // Under the lock: the guard cannot disarm, and the socket cannot be
      // closed and reused, while it is shut down.
      fired_ = true;
      ::shutdown(socket_, SHUT_RDWR);
    }
  }
}

}  // namespace kiv::platform::linux_x11
