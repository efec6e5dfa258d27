#include "blocking_pool.hpp"

#include "kiv/base/start_thread.hpp"

namespace kiv::runner {

kiv::base::Status<> BlockingPool::submit(std::function<void()> job) {
  std::lock_guard hold(mutex_);
  if (stopping_) return kiv::base::Ok{};
  if (!thread_.joinable()) {
    auto started = kiv::base::start_thread([this] { work(); });
    if (!started) return kiv::base::err(std::move(started).error());
    thread_ = std::move(*started);
  }
  queue_.push_back(std::move(job));
  wake_.notify_one();
  return kiv::base::Ok{};
}

void BlockingPool::work() {
  std::unique_lock hold(mutex_);
  while (true) {
    wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    hold.unlock();
    job();
    hold.lock();
  }
}

void BlockingPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard hold(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kiv::runner
