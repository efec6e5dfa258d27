#include "notification.hpp"

#include <list>
#include <mutex>

namespace kiv::daemon {

namespace {

struct Waiter {
  std::function<void(bool)> continuation;
  std::optional<asio::steady_timer> timer;
};

}  // namespace

struct Notification::State {
  explicit State(asio::io_context& context) : io(context) {}
  asio::io_context& io;
  std::mutex mutex;
  Ticket generation = 0;
  std::list<std::shared_ptr<Waiter>> waiters;
};

Notification::Notification(asio::io_context& io) : state_(std::make_shared<State>(io)) {}

Notification::Ticket Notification::subscribe() const {
  std::lock_guard lock(state_->mutex);
  return state_->generation;
}

void Notification::wait(Ticket ticket, Deadline deadline, std::function<void(bool)> continuation) {
  auto state = state_;
  std::lock_guard lock(state->mutex);
  if (state->generation != ticket) {
    post_to(state->io, [continuation = std::move(continuation)] { continuation(true); });
    return;
  }
  auto waiter = std::make_shared<Waiter>();
  waiter->continuation = std::move(continuation);
  state->waiters.push_back(waiter);
  if (!deadline) return;
  waiter->timer.emplace(state->io, *deadline);
  // Timer calls are made under the lock only, so a notification never
  // cancels a timer while it is being started.
  waiter->timer->async_wait([state, waiter](const ErrorCode&) {
    std::function<void(bool)> timed_out;
    {
      std::lock_guard held(state->mutex);
      timed_out = std::move(waiter->continuation);
      state->waiters.remove(waiter);
    }
    if (timed_out) timed_out(false);
  });
}

void Notification::notify_all() const {
  std::lock_guard lock(state_->mutex);
  ++state_->generation;
  for (auto& waiter : state_->waiters) {
    if (!waiter->continuation) continue;
    post_to(state_->io, [continuation = std::move(waiter->continuation)] { continuation(true); });
    waiter->continuation = nullptr;
    if (waiter->timer) waiter->timer->cancel();
  }
  state_->waiters.clear();
}

}  // namespace kiv::daemon
