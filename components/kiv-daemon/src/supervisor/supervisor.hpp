#pragma once
// The Runner supervisor: every Runner the daemon manages, from its start to
// its stop, and the RunnerClasses it serves. The registry is shared with
// operation permits and idle timers.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "asio.hpp"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/base/result.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/daemon/providers.hpp"
#include "notification.hpp"
#include "runner/managed_runner.hpp"
#include "runner/runner_error.hpp"
#include "runner/stop.hpp"

namespace kiv::daemon {

// At most this many live Runners (READY or starting) per caller.
inline constexpr std::size_t kRunnersPerCaller = 32;
// The FAILED Runners kept listed per caller, the newest ones.
inline constexpr std::size_t kFailedRunnersPerCaller = 32;
// At most this many of a caller's Runners start at once; other starts wait
// their turn.
inline constexpr std::size_t kStartingPerCaller = 2;
// A Runner started for routed calls that stays idle this long stops when
// another READY Runner of its caller and RunnerClass is left to serve.
inline constexpr std::chrono::seconds kSpareRunnerIdle{30};

struct RunnerRegistry {
  explicit RunnerRegistry(asio::io_context& context) : io(context), activity(context) {}
  asio::io_context& io;
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<ManagedRunner>> runners;
  std::unordered_map<std::string, std::size_t> starting;  // by owner, waiting for their turn included
  std::unordered_map<std::string, std::size_t> spawning;  // by owner, at most kStartingPerCaller
  std::unordered_map<std::string, std::deque<std::function<void(bool)>>> turns;  // by owner: starts waiting to spawn
  std::unordered_map<std::string, std::size_t> starting_kinds;  // by kind (owner and RunnerClass)
  std::unordered_map<std::string, std::vector<std::function<void()>>> kind_waiters;  // calls waiting for a start of the kind
  bool closing = false;  // shut down: nothing starts any more
  std::chrono::milliseconds spare_idle = kSpareRunnerIdle;
  std::uint64_t idle_periods = 0;  // the last idle_period given
  std::uint64_t failures = 0;  // the last failed_order given
  Notification activity;  // after every release, and when a Runner leaves the registry
  std::shared_ptr<PendingStops> stops = std::make_shared<PendingStops>();
};

template <typename T>
using RunnerResult = kiv::base::Result<T, RunnerError>;
template <typename T>
using RunnerCompletion = std::function<void(RunnerResult<T>)>;

// The Runner that serves a routed call, and whether it was started for it.
struct RoutedRunner {
  std::string runner_id;
  bool created = false;
};

// An admitted operation; its destruction releases it.
struct AdmittedOperation {
  RunnerChannel channel;
  std::unique_ptr<OperationPermit> permit;
};

class RunnerSupervisor {
 public:
  static kiv::base::Result<std::unique_ptr<RunnerSupervisor>, std::string> with_providers(
      asio::io_context& io, std::string device_id, std::optional<std::string> parent_endpoint,
      std::optional<RunnerRuntime> first_party, std::vector<RunnerProviderConfig> manifests);

  // Starts a Runner for `owner`; registered once ready.
  void create(const CallerId& owner, v1::CreateRunnerRequest request, std::uint64_t affinity_count,
              RunnerCompletion<v1::Runner> done);
  // Drains and stops a Runner the caller may see; the final record.
  void remove(const CallerId& caller, std::string runner_id, std::optional<google::protobuf::Duration> grace_period,
              bool force, RunnerCompletion<v1::Runner> done);
  // The Runners the caller may see, by ID.
  std::vector<v1::Runner> list(const CallerId& caller);
  RunnerResult<v1::Runner> get(const CallerId& caller, const std::string& runner_id);
  std::vector<v1::RunnerClass> list_classes();
  RunnerResult<v1::RunnerClass> get_class(const std::string& runner_class);
  bool has_live();
  // Takes every Runner out, drops their connections, gives the children
  // one shared grace and kills what remains, also children other stops
  // still wait for.
  void shutdown(std::function<void()> done);

  // Admission.
  // The Runner for a routed call: a READY one of the caller on that Device
  // and RunnerClass; else, while one of them is starting, the call waits
  // for it; else one is started for calls (see kSpareRunnerIdle).
  void route(const CallerId& owner, v1::CreateRunnerRequest request, RunnerCompletion<RoutedRunner> done);
  // For checks: how long an idle spare Runner is kept.
  void set_spare_idle(std::chrono::milliseconds idle);
  // The ID of a READY Runner of the caller on that Device and RunnerClass.
  std::optional<std::string> find_routable(const CallerId& owner, const std::string& device_id,
                                           const std::string& runner_class);
  // Whether a Runner is registered, and READY.
  enum class Presence { Missing, NotReady, Ready };
  Presence presence(const std::string& runner_id);
  kiv::base::Status<RunnerError> attach_run(const std::string& runner_id);
  RunnerResult<AdmittedOperation> begin_external_operation(const std::string& runner_id);
  void release_run_affinity(const std::string& runner_id, std::function<void(kiv::base::Status<RunnerError>)> done);

  // For checks: a Runner's Run affinities.
  std::optional<std::uint64_t> affinity_count(const std::string& runner_id);

  const std::shared_ptr<RunnerRegistry>& registry() const { return registry_; }

  RunnerSupervisor(asio::io_context& io, std::string device_id, std::optional<std::string> parent_context,
                   RunnerProviderRegistry providers);

 private:
  v1::RunnerClass runner_class_record(const std::string& runner_class);
  // Under the lock: find_routable on the local Device.
  std::optional<std::string> find_routable_locked(const CallerId& owner, const std::string& runner_class);
  std::optional<RunnerError> refusal(const v1::CreateRunnerRequest& request) const;
  // Spawns a Runner whose start was counted, once its turn comes.
  void launch(const CallerId& owner, v1::CreateRunnerRequest request, std::uint64_t affinity_count, bool for_calls,
              RunnerCompletion<v1::Runner> done);

  asio::io_context& io_;
  std::string device_id_;
  std::optional<std::string> parent_context_;
  RunnerProviderRegistry providers_;
  std::shared_ptr<RunnerRegistry> registry_;
};

// The encoded parent context: {"daemon_endpoint":…,"device_id":…}.
std::string parent_context_json(const std::string& endpoint, const std::string& device_id);

}  // namespace kiv::daemon
