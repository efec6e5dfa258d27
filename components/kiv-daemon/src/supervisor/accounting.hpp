#pragma once
// The counters of admitted operations and Run affinities, and what a release
// does to a Runner's lifecycle.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "supervisor/supervisor.hpp"

namespace kiv::daemon {

struct ReleaseDecision {
  enum class Kind { None, Stop, Idle, Spare };
  Kind kind = Kind::None;
  std::string runner_id;                    // Idle
  std::shared_ptr<ManagedRunner> removed;   // Stop: already out of the registry
  google::protobuf::Timestamp idle_deadline;  // Idle: as stored in the record
  std::chrono::nanoseconds idle_timeout{0};   // Idle, Spare
  std::uint64_t idle_period = 0;               // Spare
};

// Marks READY Runners whose child has exited as FAILED (see
// `retire_exited_locked`). Under the lock.
void refresh_exited_locked(RunnerRegistry& registry);

// A READY Runner whose child has exited: FAILED from now on, its connection
// closed and its process handle let go (both off the lock, on the
// io_context); the owner's oldest FAILED Runners beyond
// kFailedRunnersPerCaller are forgotten. Under the lock.
void retire_exited_locked(RunnerRegistry& registry, const std::string& runner_id);

// Retires the Runner as soon as its child exits, whether or not anyone asks.
void watch_exit(const std::shared_ptr<RunnerRegistry>& registry, std::string runner_id,
                const std::shared_ptr<ManagedRunnerRuntime>& child);

// Why a lifecycle's idle timeout is refused, if it is.
std::optional<std::string> idle_timeout_problem(int lifecycle, const google::protobuf::Duration* idle_timeout);

// Releases one affinity or one operation. Under the lock.
RunnerResult<ReleaseDecision> decrement_activity_locked(RunnerRegistry& registry, const std::string& runner_id,
                                                        bool affinity);

// Stops a Runner out of the registry, with the stop grace; `done` may be
// empty (the outcome is then discarded).
void stop_managed(const std::shared_ptr<RunnerRegistry>& registry, std::shared_ptr<ManagedRunner> entry,
                  std::function<void(kiv::base::Status<RunnerError>)> done);

// After `timeout`, stops the Runner if it stayed idle since its deadline
// was set.
void schedule_idle_stop(const std::shared_ptr<RunnerRegistry>& registry, std::string runner_id,
                        google::protobuf::Timestamp deadline, std::chrono::nanoseconds timeout);

// Every `idle` while the Runner started for calls stays in the same idle
// period: stops it once another READY Runner of its caller and RunnerClass
// is there to serve.
void schedule_spare_stop(const std::shared_ptr<RunnerRegistry>& registry, std::string runner_id,
                         std::uint64_t idle_period, std::chrono::nanoseconds idle);

// Hands a decision's work to the io_context: a stop or an idle timer.
void carry_out(const std::shared_ptr<RunnerRegistry>& registry, ReleaseDecision decision);

// One admitted operation; destroying it releases the operation, on any
// thread, without waiting.
class RunnerPermit : public OperationPermit {
 public:
  RunnerPermit(std::string runner_id, std::shared_ptr<RunnerRegistry> registry)
      : runner_id_(std::move(runner_id)), registry_(std::move(registry)) {}
  ~RunnerPermit() override;
  RunnerPermit(const RunnerPermit&) = delete;
  RunnerPermit& operator=(const RunnerPermit&) = delete;
  const std::string& runner_id() const { return runner_id_; }

 private:
  std::string runner_id_;
  std::shared_ptr<RunnerRegistry> registry_;
};

}  // namespace kiv::daemon
