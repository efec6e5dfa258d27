#pragma once
// The Daemon's state and its registries. Lock order: the per-key admission
// lock, then the Run registry, then the Runner registry or the affinity
// registry; the key-lock table's own mutex only to fetch or insert a lock.
// None of the ordinary mutexes is held across a wait.

#include <chrono>
#include <compare>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "asio.hpp"
#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/api/daemon/v1/run.pb.h"
#include "daemon/run_call.hpp"
#include "daemon/run_retention.hpp"
#include "daemon/running_clock.hpp"
#include "kiv/daemon/daemon.hpp"
#include "kiv/http/async_mutex.hpp"
#include "supervisor/supervisor.hpp"

namespace kiv::daemon {

struct OwnedRun {
  v1::Run run;
  std::string owner;  // the creator's CallerId text
  // A leased Run ends as failed once `lease_until` (in the daemon's running
  // time) passes unrenewed with no call under way.
  std::optional<std::chrono::steady_clock::duration> lease;
  std::chrono::steady_clock::duration lease_until{0};
  std::vector<std::shared_ptr<RunCall>> calls;  // routed calls under way, admissions included
};

// How often the leases of running Runs are looked at.
inline constexpr std::chrono::milliseconds kLeaseTick{250};

// One caller's calls in one Run, to one Device and RunnerClass.
struct RunnerAffinityKey {
  std::string caller;
  std::string run;
  std::string device;
  std::string runner_class;
  friend auto operator<=>(const RunnerAffinityKey&, const RunnerAffinityKey&) = default;
};

class DaemonState : public Daemon, public std::enable_shared_from_this<DaemonState> {
 public:
  DaemonState(asio::io_context& io, v1::Device local_device, std::unique_ptr<RunnerSupervisor> supervisor,
              RunRetention retention = {});

  ControlResult<std::vector<kiv::devices::Device>> list_devices() override;
  ControlResult<std::optional<kiv::devices::Device>> get_device(std::string_view device_id) override;
  ControlResult<kiv::runs::Run> create_run(const CallerId& caller, std::vector<kiv::resource::DeviceId> devices,
                                           std::map<std::string, std::string> labels,
                                           std::optional<std::chrono::seconds> lease) override;
  void stop_run(const CallerId& caller, std::string_view run_id, TerminalRunOutcome outcome,
                ControlCompletion<kiv::runs::Run> done) override;
  ControlResult<std::vector<kiv::runs::Run>> list_runs(const CallerId& caller) override;
  ControlResult<kiv::runs::Run> get_run(const CallerId& caller, std::string_view run_id) override;
  ControlResult<std::vector<kiv::runners::Runner>> list_runners(const CallerId& caller) override;
  void create_runner(const CallerId& caller, kiv::runners::CreateRunner request,
                     ControlCompletion<kiv::runners::Runner> done) override;
  ControlResult<kiv::runners::Runner> get_runner(const CallerId& caller, std::string_view runner_id) override;
  ControlResult<std::vector<kiv::runners::RunnerClass>> list_runner_classes(
      const std::optional<std::string>& device_id) override;
  ControlResult<kiv::runners::RunnerClass> get_runner_class(const std::optional<std::string>& device_id,
                                                            std::string_view runner_class) override;
  void delete_runner(const CallerId& caller, std::string_view runner_id,
                     std::optional<kiv::base::Duration> grace_period, bool force,
                     ControlCompletion<kiv::runners::Runner> done) override;
  void admit_routed_channel(const CallerId& caller, RunnerRoute route, std::string_view service,
                            std::string_view method, ControlCompletion<RoutedOperation> done) override;
  void shutdown(std::function<void()> done) override;
  bool has_live_runners() override;

  std::size_t affinities_of(const CallerId& caller, std::string_view run_id) override;
  std::size_t key_locks_of(const CallerId& caller, std::string_view run_id) override;
  std::optional<std::uint64_t> affinity_count(std::string_view runner_id) override;

  // Shared with admission.
  asio::io_context& io() { return io_; }
  const std::string& local_device_id() const { return local_device_.ref().device_id(); }
  RunnerSupervisor& supervisor() { return *supervisor_; }
  // The Run as its owner sees it; its lease, if it has one, renewed.
  ControlResult<v1::Run> find_run(const CallerId& caller, std::string_view run_id);
  // find_run for a routed call: while the hold lasts the call counts as
  // under way on the Run (when it is running).
  struct RunCallStart {
    v1::Run run;
    std::unique_ptr<RunCallHold> hold;
  };
  ControlResult<RunCallStart> begin_run_call(const CallerId& caller, std::string_view run_id);
  // A call's hold went: the Run's lease runs again from now.
  void call_ended(const std::string& run_id, const std::shared_ptr<RunCall>& call);
  kiv::http::AsyncMutex key_lock(const RunnerAffinityKey& key);
  std::mutex& runs_mutex() { return runs_mutex_; }
  std::map<std::string, OwnedRun>& runs() { return runs_; }
  std::mutex& affinities_mutex() { return affinities_mutex_; }
  std::map<RunnerAffinityKey, std::string>& affinities() { return affinities_; }

 private:
  ControlResult<bool> check_device(const std::optional<std::string>& device_id);
  // Forgets the terminal Runs the retention no longer keeps. Under runs_mutex_.
  void forget_expired_runs_locked();
  // A Run's end: its record, and the calls that were under way.
  struct EndedRun {
    v1::Run run;
    std::vector<std::shared_ptr<RunCall>> calls;
    bool lapsed = false;  // its lease passed
  };
  // Sets the terminal phase of a running Run; a Run that already ended with
  // another one is an error. Under runs_mutex_.
  ControlResult<EndedRun> end_run_locked(OwnedRun& owned, const std::string& run_id, v1::RunPhase phase);
  // After end_run_locked, off the lock: stops the calls, drops the Run's
  // affinities and key locks and lets its Runners go; `done` gets the Run.
  void let_go(const std::string& caller, const std::string& run_id, EndedRun ended,
              ControlCompletion<kiv::runs::Run> done);
  // Every kLeaseTick while leased Runs run: ends as failed those whose lease
  // has passed with no call under way.
  void schedule_lease_tick();
  void tick_leases();

  asio::io_context& io_;
  const v1::Device local_device_;
  std::unique_ptr<RunnerSupervisor> supervisor_;
  std::mutex runs_mutex_;
  std::map<std::string, OwnedRun> runs_;
  RunRetention retention_;
  EndedRuns ended_runs_;
  RunningClock clock_;
  std::set<std::string> leased_;  // running Runs with a lease
  bool ticking_ = false;          // a lease tick is scheduled
  std::mutex affinities_mutex_;
  std::map<RunnerAffinityKey, std::string> affinities_;
  std::mutex key_locks_mutex_;
  std::map<RunnerAffinityKey, kiv::http::AsyncMutex> key_locks_;
};

// A supervisor failure as Control reports it.
ControlError control_error(const RunnerError& error);

// The outgoing conversions: a record a client would refuse is an identity
// failure carrying the conversion's text.
ControlResult<kiv::devices::Device> domain_device(const v1::Device& device);
ControlResult<kiv::runs::Run> domain_run(const v1::Run& run);
ControlResult<kiv::runners::Runner> domain_runner(const v1::Runner& runner);
ControlResult<kiv::runners::RunnerClass> domain_runner_class(const v1::RunnerClass& runner_class);

}  // namespace kiv::daemon
