#pragma once
// The call a thread works for, as the work far below it sees it: whether
// the call was cancelled, a name that tells other processes what it is
// ("kiv invoke input.typeText"), and where notices for its caller go.
//
// Work that waits (for the keyboard's turn) gives up once the call is
// cancelled; steps that act on the desktop run inside a `CallStep`, and
// `CallCancel::cancel` returns only once no step of the call is under way,
// so a call answered "cancelled" acts no more after the answer.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::base {

// A call's cancellation, shared by the call and whoever cancels it.
class CallCancel {
 public:
  CallCancel() = default;
  // Also cancelled once `source` answers true (asked at each check).
  explicit CallCancel(std::function<bool()> source) : source_(std::move(source)) {}
  CallCancel(const CallCancel&) = delete;
  CallCancel& operator=(const CallCancel&) = delete;

  // Cancels the call and waits until no step of it is under way; steps
  // begun later find it cancelled.
  void cancel();
  bool cancelled() const;
  // How many characters the call's work said it had typed, as of its last
  // step (exact once `cancel` returned); none when it typed nothing.
  std::optional<std::size_t> typed() const;

 private:
  friend class CallStep;
  friend void call_typed(std::size_t characters) noexcept;
  bool enter();
  void leave();

  std::function<bool()> source_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool cancelled_ = false;
  int steps_ = 0;
  std::optional<std::size_t> typed_;
};

struct CallInfo {
  std::string label;                                // what the call is, for other processes' texts
  std::shared_ptr<CallCancel> cancel;               // none: only an interrupt of the process stops it
  std::function<void(const std::string&)> notice;   // none: notices are dropped
};

// While alive, the calling thread works for `info`'s call.
class CallScope {
 public:
  explicit CallScope(CallInfo info);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallInfo info_;
  const CallInfo* previous_;
};

// The calling thread's call; null outside every scope.
const CallInfo* current_call() noexcept;
// Whether the calling thread's work should stop: its call was cancelled,
// or the process noted an interrupt (SIGINT, SIGTERM).
bool call_cancelled() noexcept;
// The calling thread's call's label; empty outside every scope.
std::string call_label();
// Tells the calling thread's caller `text`; never throws.
void call_notice(const std::string& text) noexcept;
// Says how many characters the calling thread's call has typed so far, for
// an answer made on another thread once it is cancelled; within a step.
void call_typed(std::size_t characters) noexcept;

// One step of the calling thread's call that must not run once the call is
// cancelled (keys going out): while it lasts, cancelling waits for it.
class CallStep {
 public:
  CallStep();
  ~CallStep();
  CallStep(const CallStep&) = delete;
  CallStep& operator=(const CallStep&) = delete;
  // False when the call was cancelled before the step began: do nothing.
  bool admitted() const { return admitted_; }

 private:
  std::shared_ptr<CallCancel> cancel_;
  bool admitted_ = true;
};

}  // namespace kiv::base
