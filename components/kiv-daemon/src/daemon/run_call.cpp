#include "daemon/run_call.hpp"

#include "daemon/daemon_state.hpp"

namespace kiv::daemon {

void RunCall::stop(std::string why) {
  std::function<void(std::string)> stop;
  {
    std::lock_guard lock(mutex_);
    if (why_) return;
    why_ = why;
    stop = std::move(stop_);
    stop_ = nullptr;
  }
  if (stop) stop(std::move(why));
}

void RunCall::on_stop(std::function<void(std::string)> stop) {
  std::optional<std::string> why;
  {
    std::lock_guard lock(mutex_);
    if (!why_) {
      stop_ = std::move(stop);
      return;
    }
    why = why_;
  }
  stop(std::move(*why));
}

void RunCall::close() {
  std::lock_guard lock(mutex_);
  if (!why_) why_.emplace();
  stop_ = nullptr;
}

bool RunCall::keeps_run(std::chrono::steady_clock::duration now, std::chrono::steady_clock::duration lease) {
  if (!waiting_.load(std::memory_order_relaxed)) {
    seen_waiting_.reset();
    return true;
  }
  const auto turns = turns_.load(std::memory_order_relaxed);
  if (!seen_waiting_ || seen_waiting_->turns != turns) seen_waiting_ = Waiting{turns, now};
  return now - seen_waiting_->since < lease;
}

RunCallHold::~RunCallHold() {
  call_->close();
  if (auto daemon = daemon_.lock()) daemon->call_ended(run_id_, call_);
}

RunCallPermit::~RunCallPermit() {
  runner_.reset();  // the Runner counts idle first
  hold_.reset();
}

}  // namespace kiv::daemon
