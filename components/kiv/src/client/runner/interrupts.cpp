#include "kiv/client/runner/interrupts.hpp"

#include <grpcpp/client_context.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "kiv/base/start_thread.hpp"

namespace kiv::client::runner {

namespace {

struct Watch {
  std::atomic<int (*)() noexcept> probe{nullptr};
  std::mutex mutex;
  std::condition_variable wake;
  std::set<::grpc::ClientContext*> calls;
  bool watching = false;
};

// Never destroyed: the watcher may look at it while the process ends.
Watch& watch() {
  static auto* state = new Watch;
  return *state;
}

// Runs while calls are in flight; a new one starts with the next call.
void look_out() {
  auto& state = watch();
  std::unique_lock lock(state.mutex);
  while (!state.calls.empty()) {
    state.wake.wait_for(lock, kInterruptLook);
    auto probe = state.probe.load();
    if (!probe || probe() == 0) continue;
    for (auto* context : state.calls) context->TryCancel();
  }
  state.watching = false;
}

}  // namespace

void follow_interrupts(int (*probe)() noexcept) { watch().probe.store(probe); }

InterruptibleCall::InterruptibleCall(::grpc::ClientContext& context) {
  auto& state = watch();
  auto probe = state.probe.load();
  if (!probe) return;
  // Cancelled before it starts, the call ends at once when it does.
  if (probe() != 0) context.TryCancel();
  std::lock_guard lock(state.mutex);
  state.calls.insert(&context);
  context_ = &context;
  if (state.watching) return;
  if (auto started = kiv::base::start_detached(look_out); !started) {
    state.calls.erase(&context);
    context_ = nullptr;
    refused_.emplace(::grpc::StatusCode::RESOURCE_EXHAUSTED, std::move(started).error());
    return;
  }
  state.watching = true;
}

InterruptibleCall::~InterruptibleCall() {
  if (!context_) return;
  auto& state = watch();
  std::lock_guard lock(state.mutex);
  state.calls.erase(context_);
}

}  // namespace kiv::client::runner
