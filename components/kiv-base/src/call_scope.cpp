#include "kiv/base/call_scope.hpp"

#include "kiv/base/interrupt.hpp"

namespace kiv::base {

namespace {

thread_local const CallInfo* t_call = nullptr;

}  // namespace

void CallCancel::cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  idle_.wait(lock, [this] { return steps_ == 0; });
}

bool CallCancel::cancelled() const {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return true;
  }
  return source_ && source_();
}

std::optional<std::size_t> CallCancel::typed() const {
  std::lock_guard lock(mutex_);
  return typed_;
}

bool CallCancel::enter() {
  if (source_ && source_()) return false;
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  ++steps_;
  return true;
}

void CallCancel::leave() {
  {
    std::lock_guard lock(mutex_);
    --steps_;
  }
  idle_.notify_all();
}

CallScope::CallScope(CallInfo info) : info_(std::move(info)), previous_(t_call) { t_call = &info_; }

CallScope::~CallScope() { t_call = previous_; }

const CallInfo* current_call() noexcept { return t_call; }

bool call_cancelled() noexcept {
  if (interrupt_signal() != 0) return true;
  const CallInfo* call = t_call;
  if (!call || !call->cancel) return false;
  try {
    return call->cancel->cancelled();
  } catch (...) {
    return false;
  }
}

std::string call_label() {
  const CallInfo* call = t_call;
  return call ? call->label : std::string();
}

void call_notice(const std::string& text) noexcept {
  const CallInfo* call = t_call;
  if (!call || !call->notice) return;
  try {
    call->notice(text);
  } catch (...) {
  }
}

void call_typed(std::size_t characters) noexcept {
  const CallInfo* call = t_call;
  if (!call || !call->cancel) return;
  try {
    std::lock_guard lock(call->cancel->mutex_);
    call->cancel->typed_ = characters;
  } catch (...) {
  }
}

CallStep::CallStep() {
  if (const CallInfo* call = t_call; call && call->cancel) {
    cancel_ = call->cancel;
    admitted_ = false;
    try {
      admitted_ = cancel_->enter();
    } catch (...) {
    }
    if (!admitted_) cancel_.reset();
  }
}

CallStep::~CallStep() {
  if (cancel_) cancel_->leave();
}

}  // namespace kiv::base
