#pragma once
// Routed calls the process's interrupt cuts short. A command line that
// notes SIGINT and SIGTERM instead of dying hands its probe here; while a
// routed call waits on the daemon, a watcher looks at the probe every
// kInterruptLook and cancels every call then in flight once it answers
// non-zero, so the first signal ends a call the Runner does not answer.

#include <grpcpp/support/status.h>

#include <chrono>
#include <optional>

namespace grpc {
class ClientContext;
}

namespace kiv::client::runner {

inline constexpr std::chrono::milliseconds kInterruptLook{50};

// The probe (the signal noted, 0 for none); null stops following.
void follow_interrupts(int (*probe)() noexcept);

// One call in flight, cancelled by an interrupt; its context must outlive it.
class InterruptibleCall {
 public:
  explicit InterruptibleCall(::grpc::ClientContext& context);
  ~InterruptibleCall();
  InterruptibleCall(const InterruptibleCall&) = delete;
  InterruptibleCall& operator=(const InterruptibleCall&) = delete;

  // Why the call must not be made: the watcher it needs could not be
  // started. Null otherwise.
  const ::grpc::Status* refused() const { return refused_ ? &*refused_ : nullptr; }

 private:
  ::grpc::ClientContext* context_ = nullptr;  // null when not followed
  std::optional<::grpc::Status> refused_;
};

}  // namespace kiv::client::runner
