#include "kiv/cli_invoke/cancellation.hpp"

#include <algorithm>

#include "kiv/base/interrupt.hpp"

namespace kiv::cli_invoke {

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    callbacks.swap(state_->callbacks);
  }
  state_->changed.notify_all();
  for (auto& callback : callbacks) callback();
}

void CancellationToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

void CancellationToken::follow_interrupts(bool on) const {
  std::lock_guard lock(state_->mutex);
  state_->follows_interrupts = on;
}

bool CancellationToken::take_interrupt() const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->follows_interrupts || kiv::base::interrupt_signal() == 0) return false;
  }
  cancel();
  return true;
}

bool CancellationToken::is_cancelled() const {
  if (take_interrupt()) return true;
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancellationToken::wait_for(std::chrono::nanoseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(state_->mutex);
  while (!state_->cancelled) {
    auto until = deadline;
    if (state_->follows_interrupts) {
      lock.unlock();
      if (take_interrupt()) return true;
      lock.lock();
      until = std::min(deadline, std::chrono::steady_clock::now() + kInterruptSlice);
    }
    if (state_->changed.wait_until(lock, until, [&] { return state_->cancelled; })) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

void CancellationToken::wait() const {
  while (!wait_for(std::chrono::hours(24))) {
  }
}

kiv::base::Status<InvokeCancelled> InvokeCancellation::check() const {
  if (token_.is_cancelled()) return kiv::base::err(InvokeCancelled{});
  return kiv::base::Ok{};
}

}  // namespace kiv::cli_invoke
