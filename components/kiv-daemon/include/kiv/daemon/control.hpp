#pragma once
// The two interfaces through which the API server reaches the daemon:
// Control (Devices, Runs, Runners, RunnerClasses, routed admission,
// shutdown, liveness) and Pairing (the paired-Device trust store), with the
// values that travel through them.
//
// Both are shared objects, called from many threads at once; each guards
// its own state. Synchronous operations return their result. Asynchronous
// ones take a completion as their last argument, which runs exactly once,
// on a thread of the io_context the implementation was opened with, never
// inside the call that started the operation and never while a lock of the
// implementation is held. An operation runs to its end even when its
// caller has gone away.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/daemon/errors.hpp"
#include "kiv/daemon/runner_channel.hpp"
#include "kiv/devices.hpp"
#include "kiv/resource.hpp"
#include "kiv/runners.hpp"
#include "kiv/runs.hpp"

namespace kiv::daemon {

// The authenticated caller of one request, held as its text: "local-owner",
// or "paired-device:{pair id}". Two callers are the same when their texts
// are equal byte for byte.
class CallerId {
 public:
  static constexpr std::string_view kLocalOwner = "local-owner";
  static constexpr std::string_view kPairedDevicePrefix = "paired-device:";

  static CallerId local_owner() { return CallerId(std::string(kLocalOwner)); }
  static CallerId paired_device(std::string_view pair_id) {
    return CallerId(std::string(kPairedDevicePrefix) + std::string(pair_id));
  }
  // A text of one of the two forms; nothing otherwise.
  static std::optional<CallerId> from_text(std::string_view text);

  const std::string& str() const { return text_; }
  bool is_local_owner() const { return text_ == kLocalOwner; }

  friend bool operator==(const CallerId&, const CallerId&) = default;

 private:
  explicit CallerId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The route of one routed Runner call, taken as the client sent it.
struct RunnerRoute {
  std::string runner_class;              // required; a blank one is refused by admission
  std::optional<std::string> device_id;  // absent: the daemon's local Device
  std::optional<std::string> run_id;     // absent: the call belongs to no Run
};

// One admitted operation in flight on one Runner. Destroying it ends the
// operation (without blocking, on any thread), which lets the daemon count
// the Runner idle and stop it later. An operation of a Run keeps the Run in
// use (its lease does not pass) while its permit lasts.
class OperationPermit {
 public:
  virtual ~OperationPermit() = default;
  // Runs `stop` once, with why, when the operation must end before its
  // answer because its Run has ended (at once when it already has): the
  // holder then cancels the Runner's call and answers its caller with why.
  // It runs on any thread, possibly while the permit is being destroyed, so
  // it holds its holder weakly. Operations of no Run are never stopped.
  virtual void on_stop(std::function<void(std::string)> stop) { (void)stop; }
  // The Runner's answer waits for the caller to take it (true), or the
  // caller took what waited (false). A call that waits on its caller for a
  // whole lease no longer keeps its Run: the lease counts from the answer,
  // not from when a stopped caller reads it. Cheap: called per piece.
  virtual void caller_turn(bool waiting) { (void)waiting; }
};

// A successful admission. Keep both until the forwarded call has ended:
// the channel so that a stop never cuts the call, the permit so that the
// Runner counts as busy.
struct RoutedOperation {
  RunnerChannel channel;
  std::unique_ptr<OperationPermit> permit;  // the daemon always gives one
};

// How a Run ends (RunOutcome 1, 2 and 3).
enum class TerminalRunOutcome { Succeeded, Failed, Canceled };

template <typename T>
using ControlResult = kiv::base::Result<T, ControlError>;
template <typename T>
using ControlCompletion = std::function<void(ControlResult<T>)>;

class Control {
 public:
  virtual ~Control() = default;

  // The daemon's Devices: always exactly the local Device.
  virtual ControlResult<std::vector<kiv::devices::Device>> list_devices() = 0;
  // The Device with exactly this ID, or nothing.
  virtual ControlResult<std::optional<kiv::devices::Device>> get_device(std::string_view device_id) = 0;

  // Runs belong to their creator; another caller's Run is an unknown Run.
  // An empty Device list places the Run on the local Device. A caller holds
  // a bounded number of running Runs; one more is refused (LimitReached).
  // A Run with a lease (the Run of one command) ends as failed once the
  // lease passes with no GetRun or routed call of its owner in it: the
  // command's process has died. A routed call under way keeps the Run in
  // use, and time the daemon was stopped does not count. When a Run ends,
  // its routed calls under way are stopped (OperationPermit::on_stop).
  virtual ControlResult<kiv::runs::Run> create_run(const CallerId& caller, std::vector<kiv::resource::DeviceId> devices,
                                                   std::map<std::string, std::string> labels,
                                                   std::optional<std::chrono::seconds> lease) = 0;
  virtual void stop_run(const CallerId& caller, std::string_view run_id, TerminalRunOutcome outcome,
                        ControlCompletion<kiv::runs::Run> done) = 0;
  // The caller's Runs in ascending order of their IDs.
  virtual ControlResult<std::vector<kiv::runs::Run>> list_runs(const CallerId& caller) = 0;
  virtual ControlResult<kiv::runs::Run> get_run(const CallerId& caller, std::string_view run_id) = 0;

  // Runners belong to their creator: a paired Device sees and manages only
  // its own, the local owner all of them.
  virtual ControlResult<std::vector<kiv::runners::Runner>> list_runners(const CallerId& caller) = 0;
  virtual void create_runner(const CallerId& caller, kiv::runners::CreateRunner request,
                             ControlCompletion<kiv::runners::Runner> done) = 0;
  virtual ControlResult<kiv::runners::Runner> get_runner(const CallerId& caller, std::string_view runner_id) = 0;
  // Absent Device: the local Device.
  virtual ControlResult<std::vector<kiv::runners::RunnerClass>> list_runner_classes(
      const std::optional<std::string>& device_id) = 0;
  virtual ControlResult<kiv::runners::RunnerClass> get_runner_class(const std::optional<std::string>& device_id,
                                                                    std::string_view runner_class) = 0;
  // Without a grace period the Runner's operations may finish (a child gets
  // a bounded stop grace once its connection is dropped); a zero one stops
  // it at once; `force` kills a child at once.
  virtual void delete_runner(const CallerId& caller, std::string_view runner_id,
                             std::optional<kiv::base::Duration> grace_period, bool force,
                             ControlCompletion<kiv::runners::Runner> done) = 0;

  // Admits one routed call: picks or starts the Runner that serves this
  // caller, Run, Device and RunnerClass. The service and method names are
  // not examined.
  virtual void admit_routed_channel(const CallerId& caller, RunnerRoute route, std::string_view service,
                                    std::string_view method, ControlCompletion<RoutedOperation> done) = 0;

  // Stops every Runner (children get a bounded shared grace, then are
  // killed); called once, last.
  virtual void shutdown(std::function<void()> done) = 0;
  // True while at least one Runner is READY.
  virtual bool has_live_runners() = 0;
};

template <typename T>
using PairingResult = kiv::base::Result<T, PairingError>;

// A Device's enrollment: its pair ID and its credential, shown once.
struct Enrollment {
  std::string device_id;
  std::string device_credential;
};

// The paired-Device trust store. Every operation is synchronous. The four
// administration operations refuse every caller but the local owner with
// NotPermitted before reading or writing anything.
class Pairing {
 public:
  virtual ~Pairing() = default;

  // The caller a credential (without "Bearer ") stands for;
  // CredentialNotActive for anything but an active credential of an
  // enabled paired Device.
  virtual PairingResult<CallerId> authenticate_bearer(std::string_view credential) = 0;
  // A one-time token, shown once; without a lifetime it never expires, a
  // zero lifetime is an invalid request.
  virtual PairingResult<std::string> issue_token(const CallerId& caller,
                                                 std::optional<kiv::base::Duration> lifetime) = 0;
  // Consumes the token (InvalidToken when unknown, expired or used).
  virtual PairingResult<Enrollment> enroll(std::string_view token, std::string_view device_id,
                                           std::string_view label) = 0;
  // The selector names a paired Device by ID or by a label only it has.
  virtual PairingResult<bool> revoke_device_credentials(const CallerId& caller, std::string_view selector) = 0;
  // Whether the flag changed.
  virtual PairingResult<bool> set_enabled(const CallerId& caller, std::string_view selector, bool enabled) = 0;
  virtual PairingResult<bool> unpair(const CallerId& caller, std::string_view selector) = 0;
};

}  // namespace kiv::daemon
