#include "overlay_owner_thread.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "kiv/base/start_thread.hpp"

namespace kiv::platform::linux_x11 {

OwnerThread::OwnerThread(std::function<void()> serve) : serve_(std::move(serve)) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

OwnerThread::~OwnerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void OwnerThread::wake() {
  if (wake_[1] < 0) return;
  char byte = 1;
  [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
}

kiv::base::Status<> OwnerThread::run(const std::function<void()>& work, const std::function<void()>& while_waiting) {
  if (std::this_thread::get_id() == id_.load()) {
    work();
    return kiv::base::Ok{};
  }
  std::function<void()> copy = work;
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    // The thread waits for the lock before it looks at anything.
    auto started = kiv::base::start_thread([this] { loop(); });
    if (!started) return kiv::base::err(std::move(started).error());
    thread_ = std::move(*started);
    id_.store(thread_.get_id());
  }
  queue_.push_back(&copy);
  std::uint64_t ticket = ++queued_;
  lock.unlock();
  wake();
  lock.lock();
  auto done = [&] { return finished_ >= ticket; };
  if (!while_waiting) {
    done_.wait(lock, done);
    return kiv::base::Ok{};
  }
  while (!done_.wait_for(lock, std::chrono::milliseconds(20), done)) {
    lock.unlock();
    while_waiting();
    lock.lock();
  }
  return kiv::base::Ok{};
}

void OwnerThread::loop() {
  for (;;) {
    std::function<void()>* work = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        work = queue_.front();
        queue_.pop_front();
      } else if (stopping_) {
        break;
      }
    }
    if (work) {
      (*work)();
      serve_();
      {
        std::lock_guard lock(mutex_);
        ++finished_;
      }
      done_.notify_all();
      continue;
    }
    serve_();
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {watched_, POLLIN, 0}};
    int count = watched_ >= 0 ? 2 : 1;
    // A bounded wait also covers a wake-up pipe that could not be made.
    ::poll(fds, static_cast<nfds_t>(count), wake_[0] >= 0 ? 1000 : 5);
    if (wake_[0] >= 0 && (fds[0].revents & POLLIN)) {
      char buffer[64];
      while (::read(wake_[0], buffer, sizeof buffer) > 0) {
      }
    }
  }
}

}  // namespace kiv::platform::linux_x11
