#pragma once
// One routed call on a Run, from the start of its admission until its
// permit goes. While it lasts the Run's lease does not pass; when the Run
// ends meanwhile, the call is told to stop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kiv/daemon/control.hpp"

namespace kiv::daemon {

class DaemonState;

class RunCall {
 public:
  // The Run ended: runs the stop given, or keeps `why` for one given later.
  // Only the first stop counts.
  void stop(std::string why);
  // Runs `stop` with why once the Run has ended; at once when it already has.
  void on_stop(std::function<void(std::string)> stop);
  // The call is over: no stop is run from now on.
  void close();
  // Its answer waits for its caller to take it, or was taken.
  void caller_turn(bool waiting) {
    waiting_.store(waiting, std::memory_order_relaxed);
    turns_.fetch_add(1, std::memory_order_relaxed);
  }
  // Whether its answer waits for its caller now.
  bool answer_waiting() const { return waiting_.load(std::memory_order_relaxed); }
  // Whether the call still keeps its Run at `now` (running time) with the
  // Run's lease: it does unless its answer has waited for its caller a whole
  // lease, as far as the looks at it tell. Under the Run registry's lock.
  bool keeps_run(std::chrono::steady_clock::duration now, std::chrono::steady_clock::duration lease);

 private:
  std::atomic<bool> waiting_{false};
  std::atomic<std::uint64_t> turns_{0};
  // When a look first found the answer waiting since the turn it counted.
  struct Waiting {
    std::uint64_t turns;
    std::chrono::steady_clock::duration since;
  };
  std::optional<Waiting> seen_waiting_;
  std::mutex mutex_;
  std::optional<std::string> why_;
  std::function<void(std::string)> stop_;
};

// A call's place among its Run's calls; leaving it (destruction) renews the
// Run's lease from that moment.
class RunCallHold {
 public:
  RunCallHold(std::weak_ptr<DaemonState> daemon, std::string run_id, std::shared_ptr<RunCall> call)
      : daemon_(std::move(daemon)), run_id_(std::move(run_id)), call_(std::move(call)) {}
  ~RunCallHold();
  RunCallHold(const RunCallHold&) = delete;
  RunCallHold& operator=(const RunCallHold&) = delete;

  RunCall& call() { return *call_; }

 private:
  std::weak_ptr<DaemonState> daemon_;
  std::string run_id_;
  std::shared_ptr<RunCall> call_;
};

// The permit of an admitted call on a Run: the Runner's permit and the
// call's hold, both let go when it goes.
class RunCallPermit : public OperationPermit {
 public:
  RunCallPermit(std::unique_ptr<OperationPermit> runner, std::unique_ptr<RunCallHold> hold)
      : runner_(std::move(runner)), hold_(std::move(hold)) {}
  ~RunCallPermit() override;
  void on_stop(std::function<void(std::string)> stop) override { hold_->call().on_stop(std::move(stop)); }
  void caller_turn(bool waiting) override { hold_->call().caller_turn(waiting); }
  const OperationPermit& runner() const { return *runner_; }

 private:
  std::unique_ptr<OperationPermit> runner_;
  std::unique_ptr<RunCallHold> hold_;
};

}  // namespace kiv::daemon
