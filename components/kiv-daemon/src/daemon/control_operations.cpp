// Opening the daemon and the Control operations other than admission.
#include <algorithm>
#include <tuple>
#include <utility>

#include "daemon/daemon_state.hpp"
#include "daemon/local_device.hpp"
#include "kiv/api_proto/filled_aside.hpp"
#include "daemon/label_bounds.hpp"
#include "random_id.hpp"
#include "runner/timestamp.hpp"

namespace kiv::daemon {

using kiv::base::err;

namespace {

template <typename T>
void answer_later(asio::io_context& io, ControlCompletion<T> done, ControlResult<T> result) {
  post_to(io, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

template <typename T, typename Convert>
ControlResult<std::vector<T>> convert_all(const auto& records, Convert convert) {
  std::vector<T> converted;
  for (const auto& record : records) {
    auto one = convert(record);
    if (!one) return err(std::move(one).error());
    converted.push_back(std::move(one).value());
  }
  return converted;
}

google::protobuf::Duration wire_duration(const kiv::base::Duration& duration) {
  google::protobuf::Duration wire;
  wire.set_seconds(duration.secs > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                         : static_cast<std::int64_t>(duration.secs));
  wire.set_nanos(static_cast<std::int32_t>(duration.nanos));
  return wire;
}

v1::RunPhase phase_of(TerminalRunOutcome outcome) {
  switch (outcome) {
    case TerminalRunOutcome::Succeeded: return v1::RUN_PHASE_SUCCEEDED;
    case TerminalRunOutcome::Failed: return v1::RUN_PHASE_FAILED;
    case TerminalRunOutcome::Canceled: return v1::RUN_PHASE_CANCELED;
  }
  return v1::RUN_PHASE_FAILED;
}

std::string_view phase_name(v1::RunPhase phase) {
  switch (phase) {
    case v1::RUN_PHASE_SUCCEEDED: return "succeeded";
    case v1::RUN_PHASE_FAILED: return "failed";
    case v1::RUN_PHASE_CANCELED: return "canceled";
    default: return "running";
  }
}

constexpr std::string_view kCutCallUnknown =
    "the Runner's call was cancelled, so how far it had got (for typing, how many characters were typed) is unknown";

bool is_running(const v1::Run& run) {
  return run.phase() == v1::RUN_PHASE_PENDING || run.phase() == v1::RUN_PHASE_RUNNING;
}

// Releases a stopped Run's Runners one after another. A Runner already
// gone, or whose affinity a delete cleared, counts as released; the first
// other failure is reported once every Runner was tried.
struct RunRelease : std::enable_shared_from_this<RunRelease> {
  std::shared_ptr<DaemonState> daemon;
  std::vector<std::string> runners;
  std::size_t next = 0;
  std::optional<RunnerError> first_failure;
  v1::Run stopped;
  ControlCompletion<kiv::runs::Run> done;

  void step() {
    if (next == runners.size()) {
      if (first_failure) {
        done(err(control_error(*first_failure)));
        return;
      }
      done(domain_run(stopped));
      return;
    }
    daemon->supervisor().release_run_affinity(
        runners[next++], [self = shared_from_this()](kiv::base::Status<RunnerError> released) {
          if (!released && !self->first_failure) {
            const auto& error = released.error();
            bool gone = error.kind() == RunnerError::Kind::UnknownRunner ||
                        (error.kind() == RunnerError::Kind::CallFailed &&
                         error.payload() == "Runner affinity accounting underflow");
            if (!gone) self->first_failure = error;
          }
          self->step();
        });
  }
};

}  // namespace

kiv::base::Result<std::shared_ptr<Daemon>, std::string> Daemon::open_with_runner_providers_and_parent_endpoint(
    asio::io_context& io, const std::filesystem::path& state_root, std::optional<std::string> parent_endpoint,
    std::optional<RunnerRuntime> builtin_runtime, std::vector<RunnerProviderConfig> providers) {
  auto device_id = local_device_id(state_root);
  if (!device_id) return err(std::move(device_id).error());
  auto device = local_device_record(device_id.value());
  auto supervisor = RunnerSupervisor::with_providers(io, device_id.value(), std::move(parent_endpoint),
                                                     std::move(builtin_runtime), std::move(providers));
  if (!supervisor) return err(std::move(supervisor).error());
  return std::shared_ptr<Daemon>(std::make_shared<DaemonState>(io, std::move(device), std::move(supervisor).value()));
}

DaemonState::DaemonState(asio::io_context& io, v1::Device local_device, std::unique_ptr<RunnerSupervisor> supervisor,
                         RunRetention retention)
    : io_(io), local_device_(std::move(local_device)), supervisor_(std::move(supervisor)),
      retention_(std::move(retention)) {}

void DaemonState::forget_expired_runs_locked() {
  for (const auto& run_id : ended_runs_.expired(retention_, retention_.now())) runs_.erase(run_id);
}

ControlResult<bool> DaemonState::check_device(const std::optional<std::string>& device_id) {
  if (device_id && *device_id != local_device_id()) return err(ControlError::unknown_device(*device_id));
  return true;
}

ControlResult<std::vector<kiv::devices::Device>> DaemonState::list_devices() {
  auto device = domain_device(local_device_);
  if (!device) return err(std::move(device).error());
  return std::vector<kiv::devices::Device>{std::move(device).value()};
}

ControlResult<std::optional<kiv::devices::Device>> DaemonState::get_device(std::string_view device_id) {
  if (device_id != local_device_id()) return std::optional<kiv::devices::Device>();
  auto device = domain_device(local_device_);
  if (!device) return err(std::move(device).error());
  return std::optional<kiv::devices::Device>(std::move(device).value());
}

ControlResult<kiv::runs::Run> DaemonState::create_run(const CallerId& caller,
                                                      std::vector<kiv::resource::DeviceId> devices,
                                                      std::map<std::string, std::string> labels,
                                                      std::optional<std::chrono::seconds> lease) {
  if (auto refused = labels_refusal("Run", labels)) return err(ControlError::invalid_argument(std::move(*refused)));
  v1::Run run;
  std::optional<ControlResult<kiv::runs::Run>> created;
  bool start_ticking = false;
  {
    std::lock_guard lock(runs_mutex_);
    const std::size_t running = std::count_if(runs_.begin(), runs_.end(), [&](const auto& item) {
      return item.second.owner == caller.str() && item.second.run.phase() == v1::RUN_PHASE_RUNNING;
    });
    if (running >= retention_.running_per_caller)
      return err(ControlError::limit_reached("Run limit reached: a caller may have at most " +
                                             std::to_string(retention_.running_per_caller) +
                                             " running Runs; stop one first (kiv run stop)"));
    std::vector<std::string> placed;
    if (devices.empty()) placed.push_back(local_device_id());
    for (const auto& device : devices) {
      if (device.str() != local_device_id()) return err(ControlError::unknown_device(device.str()));
      if (std::find(placed.begin(), placed.end(), device.str()) == placed.end()) placed.push_back(device.str());
    }
    auto run_id = random_hex_id(16);
    if (!run_id) return err(ControlError::identity_generation_failed(std::move(run_id).error()));
    run.mutable_ref()->set_run_id(run_id.value());
    run.set_phase(v1::RUN_PHASE_RUNNING);
    for (const auto& device : placed) run.add_devices()->set_device_id(device);
    kiv::api_proto::fill_map(*run.mutable_labels(), labels);
    *run.mutable_created_at() = timestamp_from_system_time(retention_.now());
    forget_expired_runs_locked();
    created.emplace(domain_run(run));
    // Moved, not copied: a copy of its labels could find no memory halfway.
    OwnedRun owned{std::move(run), caller.str(), std::nullopt, {}, {}};
    if (lease) {
      owned.lease = *lease;
      owned.lease_until = clock_.now() + *lease;
      leased_.insert(run_id.value());
      start_ticking = !std::exchange(ticking_, true);
    }
    runs_.emplace(run_id.value(), std::move(owned));
  }
  if (start_ticking) schedule_lease_tick();
  return std::move(*created);
}

void DaemonState::schedule_lease_tick() {
  auto timer = std::make_shared<asio::steady_timer>(io_, kLeaseTick);
  timer->async_wait([weak = weak_from_this(), timer](const ErrorCode& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      std::lock_guard lock(self->runs_mutex_);
      self->ticking_ = false;
      return;
    }
    self->tick_leases();
  });
}

void DaemonState::tick_leases() {
  // Looked at before the lock: a tick that comes late after a stop of the
  // daemon advances the running time by a step only.
  const auto now = clock_.now();
  std::vector<std::tuple<std::string, std::string, EndedRun>> lapsed;
  bool again = false;
  {
    std::lock_guard lock(runs_mutex_);
    for (auto id = leased_.begin(); id != leased_.end();) {
      auto found = runs_.find(*id);
      if (found == runs_.end() || !is_running(found->second.run)) {
        id = leased_.erase(id);
        continue;
      }
      auto& owned = found->second;
      // Every call is looked at, so that each notes when it began to wait.
      bool kept = owned.lease_until > now;
      for (const auto& call : owned.calls) kept = call->keeps_run(now, *owned.lease) || kept;
      if (kept) {
        ++id;
        continue;
      }
      // The command that held it is gone: its Run ends as failed, and its
      // Runners are let go as for any stopped Run.
      auto ended = end_run_locked(owned, *id, v1::RUN_PHASE_FAILED);
      if (ended) {
        ended->lapsed = true;
        lapsed.emplace_back(owned.owner, *id, std::move(ended).value());
      }
      id = leased_.erase(id);
    }
    again = !leased_.empty();
    ticking_ = again;
  }
  for (auto& [owner, run_id, ended] : lapsed)
    let_go(owner, run_id, std::move(ended), [](ControlResult<kiv::runs::Run>) {});
  if (again) schedule_lease_tick();
}

ControlResult<v1::Run> DaemonState::find_run(const CallerId& caller, std::string_view run_id) {
  std::lock_guard lock(runs_mutex_);
  forget_expired_runs_locked();
  auto found = runs_.find(std::string(run_id));
  if (found == runs_.end() || found->second.owner != caller.str())
    return err(ControlError::unknown_run(std::string(run_id)));
  if (found->second.lease) found->second.lease_until = clock_.now() + *found->second.lease;
  return kiv::api_proto::copy_aside(found->second.run);
}

ControlResult<DaemonState::RunCallStart> DaemonState::begin_run_call(const CallerId& caller, std::string_view run_id) {
  auto call = std::make_shared<RunCall>();
  v1::Run run;
  {
    std::lock_guard lock(runs_mutex_);
    forget_expired_runs_locked();
    auto found = runs_.find(std::string(run_id));
    if (found == runs_.end() || found->second.owner != caller.str())
      return err(ControlError::unknown_run(std::string(run_id)));
    auto& owned = found->second;
    if (owned.lease) owned.lease_until = clock_.now() + *owned.lease;
    if (is_running(owned.run)) owned.calls.push_back(call);
    run = kiv::api_proto::copy_aside(owned.run);
  }
  return RunCallStart{std::move(run), std::make_unique<RunCallHold>(weak_from_this(), std::string(run_id), call)};
}

void DaemonState::call_ended(const std::string& run_id, const std::shared_ptr<RunCall>& call) {
  std::lock_guard lock(runs_mutex_);
  auto found = runs_.find(run_id);
  if (found == runs_.end()) return;
  auto& owned = found->second;
  std::erase(owned.calls, call);
  if (owned.lease && is_running(owned.run)) owned.lease_until = clock_.now() + *owned.lease;
}

ControlResult<DaemonState::EndedRun> DaemonState::end_run_locked(OwnedRun& owned, const std::string& run_id,
                                                                 v1::RunPhase phase) {
  auto& run = owned.run;
  EndedRun ended;
  if (is_running(run)) {
    auto now = retention_.now();
    run.set_phase(phase);
    *run.mutable_completed_at() = timestamp_from_system_time(now);
    ended_runs_.ended(owned.owner, run_id, now);
    ended.calls = std::exchange(owned.calls, {});
  } else if (run.phase() != phase) {
    return err(ControlError::invalid_argument("Run already stopped with a different outcome"));
  }
  ended.run = run;
  return ended;
}

void DaemonState::stop_run(const CallerId& caller, std::string_view run_id, TerminalRunOutcome outcome,
                           ControlCompletion<kiv::runs::Run> done) {
  std::optional<EndedRun> ended;
  {
    std::lock_guard lock(runs_mutex_);
    forget_expired_runs_locked();
    auto found = runs_.find(std::string(run_id));
    if (found == runs_.end() || found->second.owner != caller.str())
      return answer_later<kiv::runs::Run>(io_, std::move(done), err(ControlError::unknown_run(std::string(run_id))));
    auto stopped = end_run_locked(found->second, found->first, phase_of(outcome));
    if (!stopped) return answer_later<kiv::runs::Run>(io_, std::move(done), err(std::move(stopped).error()));
    ended = std::move(stopped).value();
    forget_expired_runs_locked();
  }
  let_go(caller.str(), std::string(run_id), std::move(*ended), std::move(done));
}

void DaemonState::let_go(const std::string& caller, const std::string& run_id, EndedRun ended,
                         ControlCompletion<kiv::runs::Run> done) {
  // The calls under way stop first: a call waiting for its turn at the
  // keyboard types nothing.
  if (!ended.calls.empty()) {
    // The Runner's call is cut, so it cannot answer how far it got; unless
    // it had answered, and the answer waited for its caller.
    const std::string ended_as = "Run " + run_id + " ended (" + std::string(phase_name(ended.run.phase())) + ")";
    std::string why = ended_as + " while the call was under way: " + std::string(kCutCallUnknown);
    std::string answered = ended_as + (ended.lapsed ? " when the Runner's answer had waited for its caller past the "
                                                      "Run's lease, as it does while the calling process is stopped"
                                                    : " while the Runner's answer waited for its caller");
    post_to(io_, [calls = std::move(ended.calls), why, answered] {
      for (const auto& call : calls) call->stop(call->answer_waiting() ? answered : why);
    });
  }
  auto release = std::make_shared<RunRelease>();
  {
    std::lock_guard lock(affinities_mutex_);
    for (auto it = affinities_.begin(); it != affinities_.end();) {
      if (it->first.caller == caller && it->first.run == run_id) {
        release->runners.push_back(it->second);
        it = affinities_.erase(it);
      } else {
        ++it;
      }
    }
  }
  {
    std::lock_guard lock(key_locks_mutex_);
    std::erase_if(key_locks_, [&](const auto& item) { return item.first.caller == caller && item.first.run == run_id; });
  }
  release->daemon = shared_from_this();
  release->stopped = std::move(ended.run);
  release->done = std::move(done);
  post_to(io_, [release] { release->step(); });
}

ControlResult<std::vector<kiv::runs::Run>> DaemonState::list_runs(const CallerId& caller) {
  // Converted straight from the registry, so that each Run is copied once.
  std::vector<kiv::runs::Run> runs;
  std::lock_guard lock(runs_mutex_);
  forget_expired_runs_locked();
  for (const auto& [id, owned] : runs_) {  // the map keeps them in ascending ID order
    if (owned.owner != caller.str()) continue;
    auto run = domain_run(owned.run);
    if (!run) return err(std::move(run).error());
    runs.push_back(std::move(run).value());
  }
  return runs;
}

ControlResult<kiv::runs::Run> DaemonState::get_run(const CallerId& caller, std::string_view run_id) {
  auto run = find_run(caller, run_id);
  if (!run) return err(std::move(run).error());
  return domain_run(run.value());
}

ControlResult<std::vector<kiv::runners::Runner>> DaemonState::list_runners(const CallerId& caller) {
  return convert_all<kiv::runners::Runner>(supervisor_->list(caller), domain_runner);
}

void DaemonState::create_runner(const CallerId& caller, kiv::runners::CreateRunner request,
                                ControlCompletion<kiv::runners::Runner> done) {
  // A Runner keeps its labels for as long as it lives, like a Run.
  if (auto refused = labels_refusal("Runner", request.labels))
    return answer_later<kiv::runners::Runner>(io_, std::move(done),
                                              err(ControlError::invalid_argument(std::move(*refused))));
  v1::CreateRunnerRequest wire;
  if (request.device_id) wire.mutable_device()->set_device_id(request.device_id->str());
  wire.mutable_runner_class()->set_runner_class(request.runner_class.str());
  kiv::api_proto::fill_map(*wire.mutable_labels(), request.labels);
  wire.set_lifecycle(static_cast<v1::RunnerLifecycle>(kiv::runners::lifecycle_number(request.lifecycle)));
  if (request.idle_timeout)
    *wire.mutable_idle_timeout() = wire_duration({request.idle_timeout->seconds, request.idle_timeout->nanos});
  std::optional<std::string> device;
  if (request.device_id) device = request.device_id->str();
  if (auto checked = check_device(device); !checked)
    return answer_later<kiv::runners::Runner>(io_, std::move(done), err(std::move(checked).error()));
  supervisor_->create(caller, std::move(wire), 0, [done = std::move(done)](RunnerResult<v1::Runner> created) {
    if (!created) {
      done(err(control_error(created.error())));
      return;
    }
    done(domain_runner(created.value()));
  });
}

ControlResult<kiv::runners::Runner> DaemonState::get_runner(const CallerId& caller, std::string_view runner_id) {
  auto runner = supervisor_->get(caller, std::string(runner_id));
  if (!runner) return err(control_error(runner.error()));
  return domain_runner(runner.value());
}

ControlResult<std::vector<kiv::runners::RunnerClass>> DaemonState::list_runner_classes(
    const std::optional<std::string>& device_id) {
  if (auto checked = check_device(device_id); !checked) return err(std::move(checked).error());
  return convert_all<kiv::runners::RunnerClass>(supervisor_->list_classes(), domain_runner_class);
}

ControlResult<kiv::runners::RunnerClass> DaemonState::get_runner_class(const std::optional<std::string>& device_id,
                                                                       std::string_view runner_class) {
  if (auto checked = check_device(device_id); !checked) return err(std::move(checked).error());
  auto found = supervisor_->get_class(std::string(runner_class));
  if (!found) return err(control_error(found.error()));
  return domain_runner_class(found.value());
}

void DaemonState::delete_runner(const CallerId& caller, std::string_view runner_id,
                                std::optional<kiv::base::Duration> grace_period, bool force,
                                ControlCompletion<kiv::runners::Runner> done) {
  std::optional<google::protobuf::Duration> grace;
  if (grace_period) grace = wire_duration(*grace_period);
  supervisor_->remove(caller, std::string(runner_id), grace, force, [done = std::move(done)](RunnerResult<v1::Runner> removed) {
    if (!removed) {
      done(err(control_error(removed.error())));
      return;
    }
    done(domain_runner(removed.value()));
  });
}

void DaemonState::shutdown(std::function<void()> done) { supervisor_->shutdown(std::move(done)); }

bool DaemonState::has_live_runners() { return supervisor_->has_live(); }

std::size_t DaemonState::affinities_of(const CallerId& caller, std::string_view run_id) {
  std::lock_guard lock(affinities_mutex_);
  return std::count_if(affinities_.begin(), affinities_.end(),
                       [&](const auto& item) { return item.first.caller == caller.str() && item.first.run == run_id; });
}

std::size_t DaemonState::key_locks_of(const CallerId& caller, std::string_view run_id) {
  std::lock_guard lock(key_locks_mutex_);
  return std::count_if(key_locks_.begin(), key_locks_.end(),
                       [&](const auto& item) { return item.first.caller == caller.str() && item.first.run == run_id; });
}

std::optional<std::uint64_t> DaemonState::affinity_count(std::string_view runner_id) {
  return supervisor_->affinity_count(std::string(runner_id));
}

kiv::http::AsyncMutex DaemonState::key_lock(const RunnerAffinityKey& key) {
  std::lock_guard lock(key_locks_mutex_);
  auto found = key_locks_.find(key);
  if (found == key_locks_.end()) found = key_locks_.emplace(key, kiv::http::AsyncMutex(io_)).first;
  return found->second;
}

}  // namespace kiv::daemon
