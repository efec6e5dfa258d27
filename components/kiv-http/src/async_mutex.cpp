#include "kiv/http/async_mutex.hpp"

#include <deque>
#include <mutex>

#include "asio.hpp"

namespace kiv::http {

struct AsyncMutex::State {
  explicit State(detail::asio::io_context& context) : io(context) {}
  detail::asio::io_context& io;
  std::mutex mutex;
  bool held = false;
  std::deque<std::function<void(Guard)>> waiters;
};

namespace {

void hand_over(const std::shared_ptr<AsyncMutex::State>& state, AsyncMutex::Guard guard,
               std::function<void(AsyncMutex::Guard)> continuation) {
  detail::asio::post(state->io, [guard = std::move(guard), continuation = std::move(continuation)]() mutable {
    continuation(std::move(guard));
  });
}

}  // namespace

AsyncMutex::AsyncMutex(detail::asio::io_context& io) : state_(std::make_shared<State>(io)) {}

void AsyncMutex::lock(std::function<void(Guard)> continuation) const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->held) {
      state_->waiters.push_back(std::move(continuation));
      return;
    }
    state_->held = true;
  }
  hand_over(state_, Guard(state_), std::move(continuation));
}

bool AsyncMutex::locked() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void AsyncMutex::Guard::release() {
  auto state = std::move(state_);
  if (!state) return;
  std::function<void(Guard)> next;
  {
    std::lock_guard lock(state->mutex);
    if (state->waiters.empty()) {
      state->held = false;
      return;
    }
    next = std::move(state->waiters.front());
    state->waiters.pop_front();
  }
  hand_over(state, Guard(state), std::move(next));
}

}  // namespace kiv::http
