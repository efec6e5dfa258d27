#include "kiv/cli_invoke/cancellation.hpp"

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

bool CancellationToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancellationToken::wait_for(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->cancelled; });
}

void CancellationToken::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->cancelled; });
}

kiv::base::Status<InvokeCancelled> InvokeCancellation::check() const {
  if (token_.is_cancelled()) return kiv::base::err(InvokeCancelled{});
  return kiv::base::Ok{};
}

}  // namespace kiv::cli_invoke
