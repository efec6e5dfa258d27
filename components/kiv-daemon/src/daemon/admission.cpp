// Routed admission: which Runner serves a call, created when none fits,
// bound to the caller's Run, and the permit of the call.
#include <algorithm>

#include "daemon/daemon_state.hpp"
#include "kiv/base/whitespace.hpp"

namespace kiv::daemon {

using kiv::base::err;

namespace {

struct Admission : std::enable_shared_from_this<Admission> {
  std::shared_ptr<DaemonState> daemon;
  CallerId caller = CallerId::local_owner();
  RunnerRoute route;
  std::string device;
  std::optional<RunnerAffinityKey> key;
  std::unique_ptr<RunCallHold> call;  // with a key: the call, under way on its Run
  kiv::http::AsyncMutex::Guard guard;  // the per-key lock, held to the end
  std::string runner_id;
  bool must_attach = false;
  bool attached = false;
  bool created = false;
  ControlCompletion<RoutedOperation> done;

  void finish(ControlResult<RoutedOperation> result) {
    auto callback = std::move(done);
    auto held = std::move(guard);  // released before the answer goes out
    held.release();
    call.reset();  // a refused call is no longer under way; an admitted one's permit holds it
    callback(std::move(result));
  }

  // Steps 5 and 6: the Runner bound to the key, when it can still serve.
  void with_key_lock() {
    std::optional<std::string> bound;
    {
      std::lock_guard lock(daemon->affinities_mutex());
      auto found = daemon->affinities().find(*key);
      if (found != daemon->affinities().end()) bound = found->second;
    }
    if (!bound) return choose();
    auto presence = daemon->supervisor().presence(*bound);
    if (presence == RunnerSupervisor::Presence::Ready) {
      runner_id = *bound;
      return admit();
    }
    {
      std::lock_guard lock(daemon->affinities_mutex());
      daemon->affinities().erase(*key);
    }
    if (presence == RunnerSupervisor::Presence::Missing) return choose();
    daemon->supervisor().release_run_affinity(*bound, [self = shared_from_this()](kiv::base::Status<RunnerError> released) {
      if (!released) return self->finish(err(control_error(released.error())));
      self->choose();
    });
  }

  // Step 7: a READY Runner of the caller, else one that is starting, else a new one.
  void choose() {
    must_attach = key.has_value();
    v1::CreateRunnerRequest request;
    request.mutable_device()->set_device_id(device);
    request.mutable_runner_class()->set_runner_class(route.runner_class);
    request.set_lifecycle(key ? v1::RUNNER_LIFECYCLE_UNLESS_SHUTDOWN : v1::RUNNER_LIFECYCLE_EPHEMERAL);
    daemon->supervisor().route(caller, std::move(request), [self = shared_from_this()](RunnerResult<RoutedRunner> chosen) {
      if (!chosen) return self->finish(err(control_error(chosen.error())));
      self->created = chosen->created;
      self->runner_id = std::move(chosen->runner_id);
      self->admit();
    });
  }

  // Steps 8 to 10.
  void admit() {
    if (runner_id.empty())
      return fail(ControlError::runner_operation_failed("resolved Runner omitted its canonical ID"));
    if (!key) {
      auto admitted = daemon->supervisor().begin_external_operation(runner_id);
      if (!admitted) return fail(control_error(admitted.error()));
      return succeed(std::move(admitted).value());
    }
    std::optional<ControlError> refused;
    std::optional<AdmittedOperation> admitted;
    {
      std::lock_guard runs(daemon->runs_mutex());
      auto found = daemon->runs().find(*route.run_id);
      if (found == daemon->runs().end() || found->second.owner != caller.str()) {
        refused = ControlError::unknown_run(*route.run_id);
      } else if (found->second.run.phase() != v1::RUN_PHASE_RUNNING) {
        refused = ControlError::invalid_argument("capability routing requires a running Run");
      } else {
        if (must_attach) {
          if (auto attach = daemon->supervisor().attach_run(runner_id); !attach)
            refused = control_error(attach.error());
          else
            attached = true;
        }
        if (!refused) {
          auto begun = daemon->supervisor().begin_external_operation(runner_id);
          if (begun) {
            admitted = std::move(begun).value();
            std::lock_guard affinities(daemon->affinities_mutex());
            daemon->affinities()[*key] = runner_id;
          } else {
            refused = control_error(begun.error());
          }
        }
      }
    }
    if (refused) return fail(std::move(*refused));
    succeed(std::move(*admitted));
  }

  void succeed(AdmittedOperation admitted) {
    std::unique_ptr<OperationPermit> permit = std::move(admitted.permit);
    if (call) permit = std::make_unique<RunCallPermit>(std::move(permit), std::move(call));
    finish(RoutedOperation{std::move(admitted.channel), std::move(permit)});
  }

  // Step 11: undoes what this admission did.
  void fail(ControlError error) {
    auto self = shared_from_this();
    auto remove_created = [self, error](ControlError failure) {
      if (!self->created) return self->finish(err(std::move(failure)));
      self->daemon->supervisor().remove(CallerId::local_owner(), self->runner_id, std::nullopt, true,
                                        [self, failure](RunnerResult<v1::Runner> removed) {
                                          if (!removed) return self->finish(err(control_error(removed.error())));
                                          self->finish(err(failure));
                                        });
    };
    if (!attached) return remove_created(std::move(error));
    daemon->supervisor().release_run_affinity(runner_id, [self, error, remove_created](kiv::base::Status<RunnerError> released) {
      if (!released) return self->finish(err(control_error(released.error())));
      remove_created(error);
    });
  }
};

}  // namespace

void DaemonState::admit_routed_channel(const CallerId& caller, RunnerRoute route, std::string_view,
                                       std::string_view, ControlCompletion<RoutedOperation> done) {
  auto refuse = [&](ControlError error) {
    post_to(io_, [done = std::move(done), error = std::move(error)] { done(err(error)); });
  };
  if (kiv::base::trim_unicode_whitespace(route.runner_class).empty())
    return refuse(ControlError::invalid_argument("runner_class routing metadata is required"));
  std::string device = route.device_id.value_or(local_device_id());
  if (device != local_device_id()) return refuse(ControlError::unknown_device(device));

  std::optional<RunnerAffinityKey> key;
  std::unique_ptr<RunCallHold> call;
  if (route.run_id) {
    // From here on the call is under way on its Run.
    auto started = begin_run_call(caller, *route.run_id);
    if (!started) return refuse(std::move(started).error());
    const auto& run = started->run;
    if (run.phase() != v1::RUN_PHASE_RUNNING)
      return refuse(ControlError::invalid_argument("capability routing requires a running Run"));
    bool on_device = std::any_of(run.devices().begin(), run.devices().end(),
                                 [&](const v1::DeviceRef& ref) { return ref.device_id() == device; });
    if (!on_device) return refuse(ControlError::invalid_argument("routed Device is not attached to the Run"));
    key = RunnerAffinityKey{caller.str(), *route.run_id, device, route.runner_class};
    call = std::move(started->hold);
  }
  auto admission = std::make_shared<Admission>();
  admission->daemon = shared_from_this();
  admission->caller = caller;
  admission->device = std::move(device);
  admission->key = std::move(key);
  admission->call = std::move(call);
  admission->done = std::move(done);
  admission->route = std::move(route);
  // Without a Run there is no key to wait for: a READY Runner admits the
  // call here and now, sparing the caller a hop through the io_context.
  if (!admission->key) return admission->choose();
  key_lock(*admission->key).lock([admission](kiv::http::AsyncMutex::Guard guard) {
    admission->guard = std::move(guard);
    admission->with_key_lock();
  });
}

}  // namespace kiv::daemon
