#include "kiv/cli_invoke/cancellation.hpp"

namespace kiv::cli_invoke {

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->changed.notify_all();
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
