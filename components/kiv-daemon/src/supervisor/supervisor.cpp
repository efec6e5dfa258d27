#include "supervisor/supervisor.hpp"

#include <algorithm>

#include "kiv/api_proto/filled_aside.hpp"
#include "kiv/base/json.hpp"
#include "random_id.hpp"
#include "runner/start.hpp"
#include "runner/timestamp.hpp"
#include "supervisor/accounting.hpp"
#include "supervisor/liveness.hpp"

namespace kiv::daemon {

using kiv::base::err;

namespace {

template <typename T>
void answer_later(asio::io_context& io, std::function<void(T)> done, T value) {
  post_to(io, [done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
}

bool visible_to(const ManagedRunner& entry, const CallerId& caller) {
  return caller.is_local_owner() || entry.owner == caller;
}

// The drain loop of a delete: checks after subscribing, so that a release
// between the check and the wait is not lost; also woken when the Runner
// leaves the registry.
struct Drain {
  Drain(std::shared_ptr<RunnerRegistry> r, std::string id, StopDeadline d, std::function<void()> f,
        RunnerCompletion<v1::Runner> c)
      : registry(std::move(r)), runner_id(std::move(id)), deadline(d), finish(std::move(f)), done(std::move(c)) {}
  std::shared_ptr<RunnerRegistry> registry;
  std::string runner_id;
  StopDeadline deadline;
  std::function<void()> finish;
  RunnerCompletion<v1::Runner> done;

  static void step(const std::shared_ptr<Drain>& self) {
    auto ticket = self->registry->activity.subscribe();
    bool gone = false;
    bool busy = false;
    {
      std::lock_guard lock(self->registry->mutex);
      auto found = self->registry->runners.find(self->runner_id);
      gone = found == self->registry->runners.end();
      busy = !gone && found->second->runner.active_operations() > 0;
    }
    if (gone) {
      self->done(err(RunnerError::unknown_runner(self->runner_id)));
    } else if (busy) {
      self->registry->activity.wait(ticket, self->deadline, [self](bool notified) {
        if (notified)
          step(self);
        else
          self->finish();
      });
    } else {
      self->finish();
    }
  }
};

}  // namespace

std::string parent_context_json(const std::string& endpoint, const std::string& device_id) {
  std::string json = "{\"daemon_endpoint\":";
  kiv::base::append_json_string(json, endpoint);
  json += ",\"device_id\":";
  kiv::base::append_json_string(json, device_id);
  json += "}";
  return json;
}

kiv::base::Result<std::unique_ptr<RunnerSupervisor>, std::string> RunnerSupervisor::with_providers(
    asio::io_context& io, std::string device_id, std::optional<std::string> parent_endpoint,
    std::optional<RunnerRuntime> first_party, std::vector<RunnerProviderConfig> manifests) {
  std::optional<std::string> parent_context;
  if (parent_endpoint) parent_context = parent_context_json(*parent_endpoint, device_id);
  auto providers = RunnerProviderRegistry::build_with_first_party(std::move(first_party), std::move(manifests));
  if (!providers) return err(providers.error().to_string());
  return std::make_unique<RunnerSupervisor>(io, std::move(device_id), std::move(parent_context),
                                            std::move(providers).value());
}

RunnerSupervisor::RunnerSupervisor(asio::io_context& io, std::string device_id,
                                   std::optional<std::string> parent_context, RunnerProviderRegistry providers)
    : io_(io), device_id_(std::move(device_id)), parent_context_(std::move(parent_context)),
      providers_(std::move(providers)), registry_(std::make_shared<RunnerRegistry>(io)) {}

namespace {

// Runners one routed call may share: the same caller and RunnerClass (every
// Runner is on the local Device).
std::string kind_of(const CallerId& owner, const std::string& runner_class) { return owner.str() + '\n' + runner_class; }

void decrement(std::unordered_map<std::string, std::size_t>& counts, const std::string& key) {
  auto found = counts.find(key);
  if (found == counts.end()) return;
  if (--found->second == 0) counts.erase(found);
}

// Under the lock: counts a start of the owner's Runner of `kind`, or says
// why it may not start.
std::optional<RunnerError> count_start_locked(RunnerRegistry& registry, const CallerId& owner, const std::string& kind) {
  if (registry.closing) return RunnerError::start_failed("the daemon is shutting down");
  auto starting = registry.starting.find(owner.str());
  std::size_t live = starting == registry.starting.end() ? 0 : starting->second;
  for (const auto& [id, entry] : registry.runners)
    if (entry->owner == owner && entry->runner.phase() == v1::RUNNER_PHASE_READY) ++live;
  if (live >= kRunnersPerCaller)
    return RunnerError::start_failed("Runner limit of " + std::to_string(kRunnersPerCaller) + " per caller reached");
  ++registry.starting[owner.str()];
  ++registry.starting_kinds[kind];
  return std::nullopt;
}

// Under the lock: a start of the owner's ended (spawned or not). The next
// start waiting for its turn, and the calls that waited for this kind, are
// handed out.
struct StartEnd {
  std::function<void(bool)> next;
  std::vector<std::function<void()>> waiters;
};
StartEnd end_start_locked(RunnerRegistry& registry, const CallerId& owner, const std::string& kind, bool spawned) {
  StartEnd end;
  decrement(registry.starting, owner.str());
  decrement(registry.starting_kinds, kind);
  if (spawned) decrement(registry.spawning, owner.str());
  if (auto turns = registry.turns.find(owner.str()); turns != registry.turns.end()) {
    if (!turns->second.empty() && !registry.closing) {
      end.next = std::move(turns->second.front());
      turns->second.pop_front();
      ++registry.spawning[owner.str()];
    }
    if (turns->second.empty()) registry.turns.erase(turns);
  }
  if (auto waiting = registry.kind_waiters.find(kind); waiting != registry.kind_waiters.end()) {
    end.waiters = std::move(waiting->second);
    registry.kind_waiters.erase(waiting);
  }
  return end;
}

void hand_out(asio::io_context& io, StartEnd end) {
  if (end.next) post_to(io, [next = std::move(end.next)] { next(true); });
  for (auto& waiter : end.waiters) post_to(io, std::move(waiter));
}

}  // namespace

std::optional<RunnerError> RunnerSupervisor::refusal(const v1::CreateRunnerRequest& request) const {
  if (!request.has_runner_class() || request.runner_class().runner_class().empty())
    return RunnerError::invalid_argument("runner_class is required");
  const std::string& runner_class = request.runner_class().runner_class();
  if (!providers_.find(runner_class)) return RunnerError::no_provider(runner_class);
  auto lifecycle = request.lifecycle();
  if (lifecycle == v1::RUNNER_LIFECYCLE_UNSPECIFIED) return RunnerError::invalid_argument("runner lifecycle is required");
  if (lifecycle > v1::RUNNER_LIFECYCLE_UNLESS_SHUTDOWN || lifecycle < 0)
    return RunnerError::invalid_argument("runner lifecycle is unknown");
  if (auto problem = idle_timeout_problem(lifecycle, request.has_idle_timeout() ? &request.idle_timeout() : nullptr))
    return RunnerError::invalid_argument(*problem);
  return std::nullopt;
}

void RunnerSupervisor::create(const CallerId& owner, v1::CreateRunnerRequest request, std::uint64_t affinity_count,
                              RunnerCompletion<v1::Runner> done) {
  if (auto refused = refusal(request))
    return answer_later<RunnerResult<v1::Runner>>(io_, std::move(done), err(std::move(*refused)));
  std::optional<RunnerError> refused;
  {
    std::lock_guard lock(registry_->mutex);
    refresh_exited_locked(*registry_);
    refused = count_start_locked(*registry_, owner, kind_of(owner, request.runner_class().runner_class()));
  }
  if (refused) return answer_later<RunnerResult<v1::Runner>>(io_, std::move(done), err(std::move(*refused)));
  launch(owner, std::move(request), affinity_count, false, std::move(done));
}

void RunnerSupervisor::route(const CallerId& owner, v1::CreateRunnerRequest request,
                             RunnerCompletion<RoutedRunner> done) {
  if (auto refused = refusal(request))
    return answer_later<RunnerResult<RoutedRunner>>(io_, std::move(done), err(std::move(*refused)));
  struct Routing : std::enable_shared_from_this<Routing> {
    RunnerSupervisor* supervisor;
    std::shared_ptr<RunnerRegistry> registry;
    CallerId owner = CallerId::local_owner();
    v1::CreateRunnerRequest request;
    RunnerCompletion<RoutedRunner> done;
    void step() {
      const auto& runner_class = request.runner_class().runner_class();
      auto kind = kind_of(owner, runner_class);
      std::optional<std::string> ready;
      std::optional<RunnerError> refused;
      {
        std::lock_guard lock(registry->mutex);
        if (registry->closing) {
          refused = RunnerError::start_failed("the daemon is shutting down");
        } else if (auto found = supervisor->find_routable_locked(owner, runner_class)) {
          ready = std::move(found);
        } else if (registry->starting_kinds.contains(kind)) {
          // Woken when a start of the kind ends, READY or not: looks again.
          registry->kind_waiters[kind].push_back([self = shared_from_this()] { self->step(); });
          return;
        } else {
          refused = count_start_locked(*registry, owner, kind);
        }
      }
      if (ready) return done(RoutedRunner{std::move(*ready), false});
      if (refused) return done(err(std::move(*refused)));
      supervisor->launch(owner, request, 0, true, [self = shared_from_this()](RunnerResult<v1::Runner> made) {
        if (!made) return self->done(err(std::move(made).error()));
        self->done(RoutedRunner{made->ref().runner_id(), true});
      });
    }
  };
  auto routing = std::make_shared<Routing>();
  routing->supervisor = this;
  routing->registry = registry_;
  routing->owner = owner;
  routing->request = std::move(request);
  routing->done = std::move(done);
  routing->step();
}

void RunnerSupervisor::set_spare_idle(std::chrono::milliseconds idle) {
  std::lock_guard lock(registry_->mutex);
  registry_->spare_idle = idle;
}

void RunnerSupervisor::launch(const CallerId& owner, v1::CreateRunnerRequest request, std::uint64_t affinity_count,
                              bool for_calls, RunnerCompletion<v1::Runner> done) {
  auto registry = registry_;
  auto kind = kind_of(owner, request.runner_class().runner_class());
  // Copied: a start waiting for its turn outlives nothing it borrows.
  auto provider = std::make_shared<RegisteredRunnerProvider>(*providers_.find(request.runner_class().runner_class()));
  auto spawn = [registry, provider, parent_context = parent_context_, device_id = device_id_, owner, kind,
                request = std::move(request), affinity_count, for_calls, done = std::move(done)](bool go) mutable {
    auto fail = [&](bool spawned, RunnerError error) {
      StartEnd end;
      {
        std::lock_guard lock(registry->mutex);
        end = end_start_locked(*registry, owner, kind, spawned);
      }
      hand_out(registry->io, std::move(end));
      done(err(std::move(error)));
    };
    if (!go) return fail(false, RunnerError::start_failed("the daemon is shutting down"));
    auto runner_id = random_hex_id(32);
    if (!runner_id) return fail(true, RunnerError::start_failed(std::move(runner_id).error()));
    spawn_ready(registry->io, *provider, parent_context,
                [registry, owner, kind, device_id, runner_id = std::move(runner_id).value(), request = std::move(request),
                 affinity_count, for_calls, done = std::move(done)](StartResult started) mutable {
                  if (!started) {
                    StartEnd end;
                    {
                      std::lock_guard lock(registry->mutex);
                      end = end_start_locked(*registry, owner, kind, true);
                    }
                    hand_out(registry->io, std::move(end));
                    done(err(std::move(started).error()));
                    return;
                  }
                  auto& ready = started.value();
                  auto entry = std::make_shared<ManagedRunner>();
                  auto& runner = entry->runner;
                  runner.mutable_ref()->set_runner_id(runner_id);
                  runner.mutable_device()->set_device_id(device_id);
                  runner.mutable_runner_class()->set_runner_class(request.runner_class().runner_class());
                  auto labels = ready.reflected.labels;
                  for (const auto& [key, value] : request.labels()) labels[key] = value;
                  kiv::api_proto::fill_map(*runner.mutable_labels(), labels);
                  runner.set_lifecycle(request.lifecycle());
                  if (request.has_idle_timeout()) *runner.mutable_idle_timeout() = request.idle_timeout();
                  runner.set_phase(v1::RUNNER_PHASE_READY);
                  *runner.mutable_created_at() = timestamp_from_system_time(std::chrono::system_clock::now());
                  runner.set_process_id(ready.process_id);
                  runner.set_active_operations(0);
                  entry->runtime = ready.runtime;
                  entry->channel = ready.channel;
                  entry->reflected_name = ready.reflected.name;
                  entry->affinity_count = affinity_count;
                  entry->owner = owner;
                  entry->for_calls = for_calls;
                  v1::Runner record = kiv::api_proto::copy_aside(runner);
                  auto child = entry->runtime;
                  StartEnd end;
                  bool closing = false;
                  {
                    std::lock_guard lock(registry->mutex);
                    closing = registry->closing;
                    if (!closing) registry->runners[runner_id] = entry;
                    end = end_start_locked(*registry, owner, kind, true);
                  }
                  if (closing) {
                    // Ready after the shutdown took the others: stopped like them.
                    stop_managed(registry, std::move(entry), {});
                    hand_out(registry->io, std::move(end));
                    done(err(RunnerError::start_failed("the daemon is shutting down")));
                    return;
                  }
                  if (child) watch_exit(registry, runner_id, child);
                  // An EPHEMERAL Runner serves one call: one connection is enough.
                  if (ready.widen && request.lifecycle() != v1::RUNNER_LIFECYCLE_EPHEMERAL) ready.widen();
                  hand_out(registry->io, std::move(end));
                  done(std::move(record));
                });
  };
  bool go = false;
  {
    std::lock_guard lock(registry->mutex);
    auto& spawning = registry->spawning[owner.str()];
    if (spawning < kStartingPerCaller) {
      ++spawning;
      go = true;
    } else {
      registry->turns[owner.str()].push_back(std::move(spawn));
    }
  }
  if (go) spawn(true);
}

void RunnerSupervisor::remove(const CallerId& caller, std::string runner_id,
                              std::optional<google::protobuf::Duration> grace_period, bool force,
                              RunnerCompletion<v1::Runner> done) {
  if (grace_period && (grace_period->seconds() < 0 || grace_period->nanos() < 0 || grace_period->nanos() > 999'999'999))
    return answer_later<RunnerResult<v1::Runner>>(
        io_, std::move(done), err(RunnerError::invalid_argument("grace_period must be a non-negative protobuf duration")));
  auto registry = registry_;
  bool owns_child = false;
  {
    std::lock_guard lock(registry->mutex);
    auto found = registry->runners.find(runner_id);
    if (found == registry->runners.end() || !visible_to(*found->second, caller))
      return answer_later<RunnerResult<v1::Runner>>(io_, std::move(done), err(RunnerError::unknown_runner(runner_id)));
    auto& entry = *found->second;
    entry.affinity_count = 0;
    entry.runner.clear_idle_deadline();
    // A FAILED Runner's child is gone and its connection closed already.
    owns_child = entry.runtime != nullptr || entry.runner.phase() == v1::RUNNER_PHASE_FAILED;
    entry.runner.set_phase(v1::RUNNER_PHASE_DRAINING);
  }
  StopDeadline deadline;
  if (grace_period)
    deadline = deadline_after_seconds(static_cast<std::uint64_t>(grace_period->seconds()),
                                      static_cast<std::uint32_t>(grace_period->nanos()));

  // Takes the Runner out and stops it; a Runner gone meanwhile is unknown.
  auto finish = [registry, runner_id, deadline, grace = grace_period.has_value(), force, done]() {
    std::shared_ptr<ManagedRunner> removed;
    {
      std::lock_guard lock(registry->mutex);
      auto found = registry->runners.find(runner_id);
      if (found != registry->runners.end()) {
        removed = found->second;
        registry->runners.erase(found);
      }
    }
    if (!removed) {
      done(err(RunnerError::unknown_runner(runner_id)));
      return;
    }
    registry->activity.notify_all();
    auto stop_deadline = deadline;
    if (!grace && removed->runtime) stop_deadline = deadline_after(kStopGrace);
    stop_in_place(registry->io, registry->stops, removed, stop_deadline, force,
                  [removed, done](kiv::base::Status<RunnerError> stopped) {
                    if (!stopped) {
                      done(err(std::move(stopped).error()));
                      return;
                    }
                    done(removed->runner);
                  });
  };
  if (owns_child || force) {
    post_to(io_, finish);
    return;
  }
  // A remote Runner: wait until its operations have ended or the deadline.
  auto drain = std::make_shared<Drain>(registry, std::move(runner_id), deadline, std::move(finish), std::move(done));
  post_to(io_, [drain] { Drain::step(drain); });
}

std::vector<v1::Runner> RunnerSupervisor::list(const CallerId& caller) {
  std::vector<v1::Runner> runners;
  {
    std::lock_guard lock(registry_->mutex);
    refresh_exited_locked(*registry_);
    for (const auto& [id, entry] : registry_->runners)
      if (visible_to(*entry, caller)) runners.push_back(entry->runner);
  }
  std::stable_sort(runners.begin(), runners.end(), [](const v1::Runner& a, const v1::Runner& b) {
    return a.ref().runner_id() < b.ref().runner_id();
  });
  return runners;
}

RunnerResult<v1::Runner> RunnerSupervisor::get(const CallerId& caller, const std::string& runner_id) {
  std::lock_guard lock(registry_->mutex);
  refresh_exited_locked(*registry_);
  auto found = registry_->runners.find(runner_id);
  if (found == registry_->runners.end() || !visible_to(*found->second, caller))
    return err(RunnerError::unknown_runner(runner_id));
  return kiv::api_proto::copy_aside(found->second->runner);
}

v1::RunnerClass RunnerSupervisor::runner_class_record(const std::string& runner_class) {
  v1::RunnerClass record;
  record.mutable_ref()->set_runner_class(runner_class);
  record.mutable_device()->set_device_id(device_id_);
  std::string display_name = runner_class;
  {
    std::lock_guard lock(registry_->mutex);
    for (const auto& [id, entry] : registry_->runners)
      if (entry->runner.phase() == v1::RUNNER_PHASE_READY && entry->runner.runner_class().runner_class() == runner_class)
        display_name = entry->reflected_name;
  }
  record.set_display_name(display_name);
  record.add_supported_lifecycles(v1::RUNNER_LIFECYCLE_EPHEMERAL);
  record.add_supported_lifecycles(v1::RUNNER_LIFECYCLE_UNLESS_IDLE);
  record.add_supported_lifecycles(v1::RUNNER_LIFECYCLE_UNLESS_SHUTDOWN);
  record.set_available(true);
  return record;
}

std::vector<v1::RunnerClass> RunnerSupervisor::list_classes() {
  std::vector<v1::RunnerClass> classes;
  for (const auto& [id, provider] : providers_.entries()) classes.push_back(runner_class_record(id));
  return classes;
}

RunnerResult<v1::RunnerClass> RunnerSupervisor::get_class(const std::string& runner_class) {
  if (!providers_.find(runner_class)) return err(RunnerError::no_provider(runner_class));
  return runner_class_record(runner_class);
}

bool RunnerSupervisor::has_live() {
  std::lock_guard lock(registry_->mutex);
  refresh_exited_locked(*registry_);
  return std::any_of(registry_->runners.begin(), registry_->runners.end(),
                     [](const auto& item) { return item.second->runner.phase() == v1::RUNNER_PHASE_READY; });
}

void RunnerSupervisor::shutdown(std::function<void()> done) {
  auto registry = registry_;
  std::vector<std::shared_ptr<ManagedRunner>> removed;
  std::vector<std::function<void(bool)>> turns;
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(registry->mutex);
    registry->closing = true;
    for (auto& [id, entry] : registry->runners) removed.push_back(std::move(entry));
    registry->runners.clear();
    for (auto& [owner, queued] : registry->turns)
      for (auto& turn : queued) turns.push_back(std::move(turn));
    registry->turns.clear();
    for (auto& [kind, waiting] : registry->kind_waiters)
      for (auto& waiter : waiting) waiters.push_back(std::move(waiter));
    registry->kind_waiters.clear();
  }
  registry->activity.notify_all();
  // Starts that never had their turn, and calls waiting for one, are refused.
  for (auto& turn : turns) post_to(io_, [turn = std::move(turn)] { turn(false); });
  for (auto& waiter : waiters) post_to(io_, std::move(waiter));
  // Every connection is dropped at once; the children share one grace.
  auto deadline = deadline_after(kShutdownGrace);
  auto remaining = std::make_shared<std::size_t>(removed.size() + 1);
  auto mutex = std::make_shared<std::mutex>();
  auto one_done = [registry, remaining, mutex, done = std::move(done)](kiv::base::Status<RunnerError>) {
    {
      std::lock_guard lock(*mutex);
      if (--*remaining != 0) return;
    }
    registry->stops->hurry_all();
    registry->stops->when_empty(registry->io, done);
  };
  for (auto& entry : removed) stop_in_place(registry->io, registry->stops, std::move(entry), deadline, false, one_done);
  post_to(io_, [one_done] { one_done(kiv::base::Ok{}); });
}

std::optional<std::string> RunnerSupervisor::find_routable(const CallerId& owner, const std::string& device_id,
                                                           const std::string& runner_class) {
  std::lock_guard lock(registry_->mutex);
  if (device_id != device_id_) return std::nullopt;
  return find_routable_locked(owner, runner_class);
}

std::optional<std::string> RunnerSupervisor::find_routable_locked(const CallerId& owner,
                                                                  const std::string& runner_class) {
  refresh_exited_locked(*registry_);
  for (const auto& [id, entry] : registry_->runners) {
    const auto& runner = entry->runner;
    if (entry->owner == owner && runner.phase() == v1::RUNNER_PHASE_READY && runner.has_device() &&
        runner.device().device_id() == device_id_ && runner.has_runner_class() &&
        runner.runner_class().runner_class() == runner_class)
      return id;
  }
  return std::nullopt;
}

RunnerSupervisor::Presence RunnerSupervisor::presence(const std::string& runner_id) {
  std::lock_guard lock(registry_->mutex);
  refresh_exited_locked(*registry_);
  auto found = registry_->runners.find(runner_id);
  if (found == registry_->runners.end()) return Presence::Missing;
  return found->second->runner.phase() == v1::RUNNER_PHASE_READY ? Presence::Ready : Presence::NotReady;
}

kiv::base::Status<RunnerError> RunnerSupervisor::attach_run(const std::string& runner_id) {
  std::lock_guard lock(registry_->mutex);
  refresh_exited_locked(*registry_);
  auto found = registry_->runners.find(runner_id);
  if (found == registry_->runners.end()) return err(RunnerError::unknown_runner(runner_id));
  auto& entry = *found->second;
  if (entry.affinity_count != UINT64_MAX) ++entry.affinity_count;
  entry.runner.clear_idle_deadline();
  entry.idle_period = 0;
  return kiv::base::Ok{};
}

RunnerResult<AdmittedOperation> RunnerSupervisor::begin_external_operation(const std::string& runner_id) {
  std::lock_guard lock(registry_->mutex);
  refresh_exited_locked(*registry_);
  auto found = registry_->runners.find(runner_id);
  if (found == registry_->runners.end()) return err(RunnerError::unknown_runner(runner_id));
  auto& entry = *found->second;
  if (entry.runner.phase() != v1::RUNNER_PHASE_READY)
    return err(RunnerError::call_failed("Runner is not ready for operation admission"));
  if (entry.runner.active_operations() != UINT64_MAX)
    entry.runner.set_active_operations(entry.runner.active_operations() + 1);
  entry.runner.clear_idle_deadline();
  entry.idle_period = 0;
  watch_liveness_locked(registry_, runner_id);
  return AdmittedOperation{entry.channel, std::make_unique<RunnerPermit>(runner_id, registry_)};
}

void RunnerSupervisor::release_run_affinity(const std::string& runner_id,
                                            std::function<void(kiv::base::Status<RunnerError>)> done) {
  RunnerResult<ReleaseDecision> decision = ReleaseDecision{};
  {
    std::lock_guard lock(registry_->mutex);
    decision = decrement_activity_locked(*registry_, runner_id, true);
  }
  if (!decision) {
    answer_later<kiv::base::Status<RunnerError>>(io_, std::move(done), err(std::move(decision).error()));
    return;
  }
  registry_->activity.notify_all();
  auto made = std::move(decision).value();
  if (made.kind == ReleaseDecision::Kind::Stop) {
    stop_managed(registry_, std::move(made.removed), std::move(done));
    return;
  }
  carry_out(registry_, std::move(made));
  answer_later<kiv::base::Status<RunnerError>>(io_, std::move(done), kiv::base::Ok{});
}

std::optional<std::uint64_t> RunnerSupervisor::affinity_count(const std::string& runner_id) {
  std::lock_guard lock(registry_->mutex);
  auto found = registry_->runners.find(runner_id);
  if (found == registry_->runners.end()) return std::nullopt;
  return found->second->affinity_count;
}

}  // namespace kiv::daemon
