#pragma once
// A scriptable Control and Pairing, and fake Runners served by the host on
// socket pairs, for testing the API server without the control plane.

#include <sys/socket.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kiv/daemon/control.hpp"
#include "kiv/http/client.hpp"
#include "kiv/http/host.hpp"

namespace kiv::api_server::testing {

using namespace std::chrono_literals;
using kiv::daemon::CallerId;
using kiv::daemon::ControlError;
using kiv::daemon::ControlResult;
using kiv::daemon::PairingError;
using kiv::daemon::PairingResult;

// An io_context run on two threads for the test's life.
class Loop {
 public:
  Loop() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io.run(); });
  }
  ~Loop() {
    work_.reset();
    io.stop();
    for (auto& thread : threads_) thread.join();
  }
  boost::asio::io_context io;

 private:
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads_;
};

// A Runner: the host serving `route` on one end of a socket pair, the
// daemon's session on the other.
class FakeRunner {
 public:
  FakeRunner(boost::asio::io_context& io, kiv::http::Route route) : host_(io) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    kiv::http::ListenerSettings settings;
    settings.http1 = false;
    settings.upgrades = false;
    host_.serve_connection(kiv::base::UniqueFd(pair[0]), settings, std::move(route), {}, [](std::optional<std::string>) {});
    channel = kiv::daemon::RunnerChannel(
        kiv::http::ClientSession::start(io, kiv::base::UniqueFd(pair[1]), {}, [](std::string) {}));
  }
  ~FakeRunner() { host_.abort(); }
  // The Runner ends: its end of the connection closes.
  void end() { host_.abort(); }
  kiv::daemon::RunnerChannel channel;

 private:
  kiv::http::Host host_;
};

// Counts the operations admitted and not yet ended.
class Permits {
 public:
  std::unique_ptr<kiv::daemon::OperationPermit> take() {
    ++active_;
    return std::make_unique<Permit>(this);
  }
  int active() const { return active_.load(); }
  // Waits until `count` operations are active; false after 30 s.
  bool wait_for(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return active_.load() == count; });
  }
  // Their Run ended: every operation is stopped with `why`, those that ask
  // later at once.
  void stop(std::string why) {
    std::vector<std::function<void(std::string)>> stops;
    {
      std::lock_guard lock(mutex_);
      why_ = why;
      stops.swap(stops_);
    }
    for (auto& stop : stops) stop(why);
  }

 private:
  struct Permit : kiv::daemon::OperationPermit {
    explicit Permit(Permits* owner) : owner_(owner) {}
    ~Permit() override {
      std::lock_guard lock(owner_->mutex_);
      --owner_->active_;
      owner_->changed_.notify_all();
    }
    void on_stop(std::function<void(std::string)> stop) override {
      std::optional<std::string> why;
      {
        std::lock_guard lock(owner_->mutex_);
        if (!owner_->why_) return owner_->stops_.push_back(std::move(stop));
        why = owner_->why_;
      }
      stop(*why);
    }
    Permits* owner_;
  };
  std::atomic<int> active_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> why_;
  std::vector<std::function<void(std::string)>> stops_;
};

struct Admission {
  std::string caller;
  kiv::daemon::RunnerRoute route;
  std::string service, method;
};

// Every operation answers from its scripted function; the asynchronous
// ones complete on the loop, never inside the call.
class FakeControl : public kiv::daemon::Control {
 public:
  explicit FakeControl(boost::asio::io_context& io) : io_(io) {}

  std::vector<kiv::devices::Device> devices;
  std::vector<kiv::runners::RunnerClass> runner_classes;
  std::function<ControlResult<kiv::runs::Run>(const CallerId&, std::vector<kiv::resource::DeviceId>)> on_create_run;
  std::function<ControlResult<kiv::runs::Run>(const CallerId&, std::string, kiv::daemon::TerminalRunOutcome)> on_stop_run;
  std::function<ControlResult<kiv::runners::Runner>(const CallerId&, kiv::runners::CreateRunner)> on_create_runner;
  std::function<ControlResult<kiv::runners::Runner>(const CallerId&, std::string, std::optional<kiv::base::Duration>, bool)>
      on_delete_runner;
  std::function<ControlResult<kiv::runs::Run>(const CallerId&, std::string)> on_get_run;
  // The Runner that admission hands out, or the refusal.
  std::function<ControlResult<kiv::daemon::RunnerChannel>(const Admission&)> on_admit;
  Permits permits;
  std::mutex mutex;
  std::vector<Admission> admissions;
  std::vector<std::string> calls;  // operation names, in order
  std::atomic<int> shutdowns{0};
  std::atomic<bool> live{false};

  ControlResult<std::vector<kiv::devices::Device>> list_devices() override {
    note("list_devices");
    return devices;
  }
  ControlResult<std::optional<kiv::devices::Device>> get_device(std::string_view id) override {
    note("get_device " + std::string(id));
    for (const auto& device : devices)
      if (device.id.str() == id) return std::optional<kiv::devices::Device>(device);
    return std::optional<kiv::devices::Device>();
  }
  ControlResult<kiv::runs::Run> create_run(const CallerId& caller, std::vector<kiv::resource::DeviceId> ids,
                                           std::map<std::string, std::string>,
                                           std::optional<std::chrono::seconds> lease) override {
    note("create_run " + caller.str() + (lease ? " lease " + std::to_string(lease->count()) : std::string()));
    if (on_create_run) return on_create_run(caller, std::move(ids));
    return kiv::base::err(ControlError::invalid_argument("not scripted"));
  }
  void stop_run(const CallerId& caller, std::string_view run_id, kiv::daemon::TerminalRunOutcome outcome,
                kiv::daemon::ControlCompletion<kiv::runs::Run> done) override {
    note("stop_run " + caller.str());
    complete(std::move(done), on_stop_run ? on_stop_run(caller, std::string(run_id), outcome)
                                          : ControlResult<kiv::runs::Run>(kiv::base::err(ControlError::unknown_run(std::string(run_id)))));
  }
  ControlResult<std::vector<kiv::runs::Run>> list_runs(const CallerId& caller) override {
    note("list_runs " + caller.str());
    return std::vector<kiv::runs::Run>{};
  }
  ControlResult<kiv::runs::Run> get_run(const CallerId& caller, std::string_view run_id) override {
    note("get_run " + caller.str());
    if (on_get_run) return on_get_run(caller, std::string(run_id));
    return kiv::base::err(ControlError::unknown_run(std::string(run_id)));
  }
  ControlResult<std::vector<kiv::runners::Runner>> list_runners(const CallerId& caller) override {
    note("list_runners " + caller.str());
    return std::vector<kiv::runners::Runner>{};
  }
  void create_runner(const CallerId& caller, kiv::runners::CreateRunner request,
                     kiv::daemon::ControlCompletion<kiv::runners::Runner> done) override {
    note("create_runner " + caller.str());
    complete(std::move(done), on_create_runner ? on_create_runner(caller, std::move(request))
                                               : ControlResult<kiv::runners::Runner>(kiv::base::err(ControlError::runner_operation_failed("not scripted"))));
  }
  ControlResult<kiv::runners::Runner> get_runner(const CallerId& caller, std::string_view id) override {
    note("get_runner " + caller.str());
    return kiv::base::err(ControlError::unknown_runner(std::string(id)));
  }
  ControlResult<std::vector<kiv::runners::RunnerClass>> list_runner_classes(const std::optional<std::string>& device) override {
    note("list_runner_classes " + device.value_or("<none>"));
    return runner_classes;
  }
  ControlResult<kiv::runners::RunnerClass> get_runner_class(const std::optional<std::string>& device,
                                                            std::string_view runner_class) override {
    note("get_runner_class " + device.value_or("<none>") + " " + std::string(runner_class));
    return kiv::base::err(ControlError::no_runner_provider(std::string(runner_class)));
  }
  void delete_runner(const CallerId& caller, std::string_view id, std::optional<kiv::base::Duration> grace, bool force,
                     kiv::daemon::ControlCompletion<kiv::runners::Runner> done) override {
    note("delete_runner " + caller.str());
    complete(std::move(done), on_delete_runner ? on_delete_runner(caller, std::string(id), grace, force)
                                               : ControlResult<kiv::runners::Runner>(kiv::base::err(ControlError::unknown_runner(std::string(id)))));
  }
  void admit_routed_channel(const CallerId& caller, kiv::daemon::RunnerRoute route, std::string_view service,
                            std::string_view method, kiv::daemon::ControlCompletion<kiv::daemon::RoutedOperation> done) override {
    Admission admission{caller.str(), std::move(route), std::string(service), std::string(method)};
    {
      std::lock_guard lock(mutex);
      admissions.push_back(admission);
    }
    note("admit");
    auto channel = on_admit ? on_admit(admission)
                            : ControlResult<kiv::daemon::RunnerChannel>(kiv::base::err(ControlError::no_runner_provider(admission.route.runner_class)));
    if (!channel) return complete(std::move(done), ControlResult<kiv::daemon::RoutedOperation>(kiv::base::err(channel.error())));
    complete(std::move(done), ControlResult<kiv::daemon::RoutedOperation>(kiv::daemon::RoutedOperation{*channel, permits.take()}));
  }
  void shutdown(std::function<void()> done) override {
    ++shutdowns;
    boost::asio::post(io_, std::move(done));
  }
  bool has_live_runners() override { return live.load(); }

  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::vector<Admission> admitted() {
    std::lock_guard lock(mutex);
    return admissions;
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  template <typename T>
  void complete(kiv::daemon::ControlCompletion<T> done, ControlResult<T> result) {
    auto shared = std::make_shared<ControlResult<T>>(std::move(result));
    boost::asio::post(io_, [done = std::move(done), shared] { done(std::move(*shared)); });
  }
  boost::asio::io_context& io_;
};

// A pairing store whose answers are scripted.
class FakePairing : public kiv::daemon::Pairing {
 public:
  std::function<PairingResult<CallerId>(std::string)> on_authenticate;
  std::vector<std::string> credentials_seen;
  std::vector<std::string> callers_seen;
  std::optional<std::optional<kiv::base::Duration>> lifetime_seen;

  PairingResult<CallerId> authenticate_bearer(std::string_view credential) override {
    credentials_seen.emplace_back(credential);
    if (on_authenticate) return on_authenticate(std::string(credential));
    return kiv::base::err(PairingError::credential_not_active());
  }
  PairingResult<std::string> issue_token(const CallerId& caller, std::optional<kiv::base::Duration> lifetime) override {
    callers_seen.push_back(caller.str());
    lifetime_seen = lifetime;
    if (!caller.is_local_owner()) return kiv::base::err(PairingError::not_permitted());
    return std::string("token-1");
  }
  PairingResult<kiv::daemon::Enrollment> enroll(std::string_view, std::string_view device_id, std::string_view) override {
    return kiv::daemon::Enrollment{std::string(device_id), "credential-1"};
  }
  PairingResult<bool> revoke_device_credentials(const CallerId& caller, std::string_view) override {
    callers_seen.push_back(caller.str());
    if (!caller.is_local_owner()) return kiv::base::err(PairingError::not_permitted());
    return false;
  }
  PairingResult<bool> set_enabled(const CallerId& caller, std::string_view, bool) override {
    callers_seen.push_back(caller.str());
    if (!caller.is_local_owner()) return kiv::base::err(PairingError::not_permitted());
    return false;
  }
  PairingResult<bool> unpair(const CallerId& caller, std::string_view) override {
    callers_seen.push_back(caller.str());
    if (!caller.is_local_owner()) return kiv::base::err(PairingError::not_permitted());
    return true;
  }
};

}  // namespace kiv::api_server::testing
