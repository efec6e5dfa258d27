#pragma once
// Cancellation of one invoke: a shared token that goes from uncancelled to
// cancelled once.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::cli_invoke {

// A token shared by its copies; safe to cancel from any thread.
class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const;
  // Blocks until the token is cancelled or `timeout` has passed; true when
  // cancelled.
  bool wait_for(std::chrono::nanoseconds timeout) const;
  // Blocks until the token is cancelled.
  void wait() const;
  // Runs `callback` once when the token is cancelled: on the thread that
  // cancels it, or at once on this thread when it already is.
  void on_cancel(std::function<void()> callback) const;

  // While on, an interrupt the process noted (`kiv::base::note_interrupt`,
  // from a signal handler) cancels the token: a check sees it at once, a
  // wait within `kInterruptSlice`, and the callbacks run on the thread that
  // saw it. No thread watches for it.
  void follow_interrupts(bool on) const;
  static constexpr std::chrono::milliseconds kInterruptSlice{10};

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    bool follows_interrupts = false;
    std::vector<std::function<void()>> callbacks;
  };
  // Cancels the token when it follows an interrupt the process noted.
  bool take_interrupt() const;
  std::shared_ptr<State> state_;
};

struct InvokeCancelled {
  static constexpr std::string_view kText = "invoke cancelled";
  std::string_view to_string() const { return kText; }
};

class InvokeCancellation {
 public:
  InvokeCancellation() = default;
  static InvokeCancellation create() { return InvokeCancellation(); }
  static InvokeCancellation from_token(CancellationToken token) { return InvokeCancellation(std::move(token)); }

  kiv::base::Status<InvokeCancelled> check() const;
  // Waits until cancelled (at once when already cancelled).
  void cancelled() const { token_.wait(); }
  // Waits up to `timeout`; true when cancelled. Handlers that poll sleep here.
  bool cancelled_within(std::chrono::nanoseconds timeout) const { return token_.wait_for(timeout); }
  const CancellationToken& token() const { return token_; }

 private:
  explicit InvokeCancellation(CancellationToken token) : token_(std::move(token)) {}
  CancellationToken token_;
};

}  // namespace kiv::cli_invoke
