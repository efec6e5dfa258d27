#include "supervisor/accounting.hpp"

#include "runner/timestamp.hpp"

namespace kiv::daemon {

using kiv::base::err;

namespace {

void forget_oldest_failed_locked(RunnerRegistry& registry, const CallerId& owner) {
  while (true) {
    std::size_t failed = 0;
    auto oldest = registry.runners.end();
    for (auto it = registry.runners.begin(); it != registry.runners.end(); ++it) {
      const auto& entry = *it->second;
      if (entry.owner != owner || entry.runner.phase() != v1::RUNNER_PHASE_FAILED) continue;
      ++failed;
      if (oldest == registry.runners.end() || entry.failed_order < oldest->second->failed_order) oldest = it;
    }
    if (failed <= kFailedRunnersPerCaller) return;
    registry.runners.erase(oldest);  // holds neither a connection nor a process any more
  }
}

}  // namespace

void retire_exited_locked(RunnerRegistry& registry, const std::string& runner_id) {
  auto found = registry.runners.find(runner_id);
  if (found == registry.runners.end() || found->second->runner.phase() != v1::RUNNER_PHASE_READY) return;
  auto& entry = *found->second;
  entry.runner.set_phase(v1::RUNNER_PHASE_FAILED);
  entry.failed_order = ++registry.failures;
  post_to(registry.io, [channel = std::exchange(entry.channel, RunnerChannel()),
                        runtime = std::exchange(entry.runtime, nullptr)] {});
  forget_oldest_failed_locked(registry, entry.owner);
}

void refresh_exited_locked(RunnerRegistry& registry) {
  std::vector<std::string> exited;
  for (auto& [id, entry] : registry.runners) {
    if (!entry->runtime || entry->runner.phase() != v1::RUNNER_PHASE_READY) continue;
    auto gone = entry->runtime->try_exited();
    if (gone && gone.value()) exited.push_back(id);
  }
  for (const auto& id : exited) retire_exited_locked(registry, id);
}

void watch_exit(const std::shared_ptr<RunnerRegistry>& registry, std::string runner_id,
                const std::shared_ptr<ManagedRunnerRuntime>& child) {
  child->wait([weak = std::weak_ptr<RunnerRegistry>(registry), runner_id = std::move(runner_id),
               watched = child.get()](kiv::base::Status<std::string> exited) {
    auto held = weak.lock();
    if (!exited || !held) return;
    {
      std::lock_guard lock(held->mutex);
      auto found = held->runners.find(runner_id);
      if (found == held->runners.end() || found->second->runtime.get() != watched) return;
      retire_exited_locked(*held, runner_id);
    }
    held->activity.notify_all();
  });
}

std::optional<std::string> idle_timeout_problem(int lifecycle, const google::protobuf::Duration* idle_timeout) {
  if (lifecycle != v1::RUNNER_LIFECYCLE_UNLESS_IDLE) return std::nullopt;
  if (!idle_timeout) return "idle_timeout is required for unless-idle";
  if (idle_timeout->seconds() < 0 || idle_timeout->nanos() < 0 || idle_timeout->nanos() > 999'999'999 ||
      (idle_timeout->seconds() == 0 && idle_timeout->nanos() == 0))
    return "idle_timeout must be positive";
  return std::nullopt;
}

namespace {

// now + timeout on the wall clock, when it can be represented.
std::optional<std::chrono::system_clock::time_point> idle_deadline_after(const google::protobuf::Duration& timeout) {
  using namespace std::chrono;
  auto now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  auto room = nanoseconds::max() - now;
  if (timeout.seconds() > room.count() / 1'000'000'000 - 1) return std::nullopt;
  auto span = seconds(timeout.seconds()) + nanoseconds(timeout.nanos());
  return system_clock::time_point(duration_cast<system_clock::duration>(now + span));
}

}  // namespace

RunnerResult<ReleaseDecision> decrement_activity_locked(RunnerRegistry& registry, const std::string& runner_id,
                                                        bool affinity) {
  auto found = registry.runners.find(runner_id);
  if (found == registry.runners.end()) return err(RunnerError::unknown_runner(runner_id));
  auto& entry = *found->second;
  if (affinity) {
    if (entry.affinity_count == 0) return err(RunnerError::call_failed("Runner affinity accounting underflow"));
    --entry.affinity_count;
  } else {
    if (entry.runner.active_operations() == 0)
      return err(RunnerError::call_failed("Runner operation accounting underflow"));
    entry.runner.set_active_operations(entry.runner.active_operations() - 1);
  }
  ReleaseDecision decision;
  if (entry.affinity_count > 0 || entry.runner.active_operations() > 0 ||
      entry.runner.phase() == v1::RUNNER_PHASE_DRAINING)
    return decision;
  switch (entry.runner.lifecycle()) {
    case v1::RUNNER_LIFECYCLE_EPHEMERAL:
      decision.kind = ReleaseDecision::Kind::Stop;
      decision.removed = found->second;
      registry.runners.erase(found);
      return decision;
    case v1::RUNNER_LIFECYCLE_UNLESS_IDLE: {
      const auto* timeout = entry.runner.has_idle_timeout() ? &entry.runner.idle_timeout() : nullptr;
      if (auto problem = idle_timeout_problem(entry.runner.lifecycle(), timeout))
        return err(RunnerError::invalid_argument(*problem));
      auto deadline = idle_deadline_after(*timeout);
      if (!deadline) return decision;  // beyond the clock: never idle
      decision.kind = ReleaseDecision::Kind::Idle;
      decision.runner_id = runner_id;
      decision.idle_deadline = timestamp_from_system_time(*deadline);
      decision.idle_timeout = std::chrono::seconds(timeout->seconds()) + std::chrono::nanoseconds(timeout->nanos());
      *entry.runner.mutable_idle_deadline() = decision.idle_deadline;
      return decision;
    }
    case v1::RUNNER_LIFECYCLE_UNLESS_SHUTDOWN:
      if (!entry.for_calls || entry.runner.phase() != v1::RUNNER_PHASE_READY) return decision;
      decision.kind = ReleaseDecision::Kind::Spare;
      decision.runner_id = runner_id;
      decision.idle_period = entry.idle_period = ++registry.idle_periods;
      decision.idle_timeout = registry.spare_idle;
      return decision;
    default:
      return decision;
  }
}

void stop_managed(const std::shared_ptr<RunnerRegistry>& registry, std::shared_ptr<ManagedRunner> entry,
                  std::function<void(kiv::base::Status<RunnerError>)> done) {
  stop_in_place(registry->io, registry->stops, std::move(entry), deadline_after(kStopGrace), false,
                [done = std::move(done)](kiv::base::Status<RunnerError> status) {
                  if (done) done(std::move(status));
                });
}

void schedule_idle_stop(const std::shared_ptr<RunnerRegistry>& registry, std::string runner_id,
                        google::protobuf::Timestamp deadline, std::chrono::nanoseconds timeout) {
  auto timer = std::make_shared<asio::steady_timer>(registry->io);
  timer->expires_after(std::chrono::duration_cast<Clock::duration>(timeout));
  timer->async_wait([registry, timer, runner_id = std::move(runner_id), deadline](const ErrorCode& error) {
    if (error) return;
    std::shared_ptr<ManagedRunner> removed;
    {
      std::lock_guard lock(registry->mutex);
      auto found = registry->runners.find(runner_id);
      if (found == registry->runners.end()) return;
      const auto& runner = found->second->runner;
      if (found->second->affinity_count != 0 || runner.active_operations() != 0 || !runner.has_idle_deadline() ||
          runner.idle_deadline().seconds() != deadline.seconds() || runner.idle_deadline().nanos() != deadline.nanos())
        return;
      removed = found->second;
      registry->runners.erase(found);
    }
    registry->activity.notify_all();
    stop_managed(registry, std::move(removed), {});
  });
}

void schedule_spare_stop(const std::shared_ptr<RunnerRegistry>& registry, std::string runner_id,
                         std::uint64_t idle_period, std::chrono::nanoseconds idle) {
  auto timer = std::make_shared<asio::steady_timer>(registry->io);
  timer->expires_after(std::chrono::duration_cast<Clock::duration>(idle));
  timer->async_wait([registry, timer, runner_id = std::move(runner_id), idle_period, idle](const ErrorCode& error) {
    if (error) return;
    std::shared_ptr<ManagedRunner> removed;
    {
      std::lock_guard lock(registry->mutex);
      auto found = registry->runners.find(runner_id);
      if (found == registry->runners.end()) return;
      const auto& entry = *found->second;
      if (entry.idle_period != idle_period || entry.affinity_count != 0 || entry.runner.active_operations() != 0 ||
          entry.runner.phase() != v1::RUNNER_PHASE_READY)
        return;
      bool another = false;
      for (const auto& [id, other] : registry->runners)
        if (id != runner_id && other->owner == entry.owner && other->runner.phase() == v1::RUNNER_PHASE_READY &&
            other->runner.runner_class().runner_class() == entry.runner.runner_class().runner_class())
          another = true;
      if (another) {
        removed = found->second;
        registry->runners.erase(found);
      }
    }
    // The one left to serve is looked at again after another idle time.
    if (!removed) return schedule_spare_stop(registry, runner_id, idle_period, idle);
    registry->activity.notify_all();
    stop_managed(registry, std::move(removed), {});
  });
}

void carry_out(const std::shared_ptr<RunnerRegistry>& registry, ReleaseDecision decision) {
  if (decision.kind == ReleaseDecision::Kind::Stop) {
    auto removed = std::move(decision.removed);
    post_to(registry->io, [registry, removed] { stop_managed(registry, removed, {}); });
  } else if (decision.kind == ReleaseDecision::Kind::Idle) {
    schedule_idle_stop(registry, decision.runner_id, decision.idle_deadline, decision.idle_timeout);
  } else if (decision.kind == ReleaseDecision::Kind::Spare) {
    schedule_spare_stop(registry, decision.runner_id, decision.idle_period, decision.idle_timeout);
  }
}

RunnerPermit::~RunnerPermit() {
  RunnerResult<ReleaseDecision> decision = ReleaseDecision{};
  {
    std::lock_guard lock(registry_->mutex);
    decision = decrement_activity_locked(*registry_, runner_id_, false);
  }
  if (!decision) return;
  registry_->activity.notify_all();
  carry_out(registry_, std::move(decision).value());
}

}  // namespace kiv::daemon
