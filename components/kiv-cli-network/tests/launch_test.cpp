#include "kiv/cli_network/launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace kiv::cli_network::serve {
namespace {

using kiv::base::err;

// Ports that log every call, bind without sockets and serve until the
// token fires, each listener as scripted.
class FakePorts final : public LaunchPorts {
 public:
  struct Listener {
    enum class Run { until_token, fail_at_once, end_at_once, throw_at_once, fail_after_token };
    Run run = Run::until_token;
    std::string failure;
  };

  std::vector<std::string> log;
  std::map<std::string, std::string> refuse;  // call name -> error text
  std::map<std::string, Listener> listeners;  // endpoint text -> behaviour
  std::string idle_failure;                   // the idle watcher ends with it, once the token fires
  bool interrupt_once_serving = true;
  ShutdownToken token;

  class Socket final : public BoundSocket {
   public:
    Socket(BoundEndpoint endpoint, std::vector<std::string>& log) : BoundSocket(std::move(endpoint)), log_(log) {}
    ~Socket() override { log_.push_back("release " + endpoint().to_string()); }

   private:
    std::vector<std::string>& log_;
  };

  class Hold final : public DescriptorHold {
   public:
    explicit Hold(FakePorts& ports) : ports_(ports) {}
    ~Hold() override { ports_.record("descriptor released"); }
    kiv::base::Status<std::string> publish(const std::string& endpoint) override {
      ports_.record("publish " + endpoint);
      if (ports_.refused("publish")) return err(ports_.refuse["publish"]);
      return kiv::base::Ok{};
    }

   private:
    FakePorts& ports_;
  };

  kiv::base::Result<kiv::daemon::RunnerProviderConfig, std::string> load_provider(const std::filesystem::path& path) override {
    record("load_provider " + path.string());
    if (refused("load_provider " + path.string())) return err(refuse["load_provider " + path.string()]);
    return kiv::daemon::RunnerProviderConfig{"example.custom", kiv::daemon::RemoteGrpcRunnerRuntime{"unix:///x"}};
  }
  kiv::base::Result<std::filesystem::path, std::string> executable() override {
    record("executable");
    if (refused("executable")) return err(refuse["executable"]);
    return std::filesystem::path("/opt/kiv/bin/kiv");
  }
  kiv::base::Result<std::shared_ptr<kiv::daemon::Pairing>, std::string> open_pairing(const std::filesystem::path& path) override {
    record("open_pairing " + path.string());
    if (refused("open_pairing")) return err(refuse["open_pairing"]);
    return std::shared_ptr<kiv::daemon::Pairing>();
  }
  kiv::base::Result<std::filesystem::path, std::string> parent_socket(const std::filesystem::path& store_root) override {
    record("parent_socket " + store_root.string());
    if (refused("parent_socket")) return err(refuse["parent_socket"]);
    return std::filesystem::path("/run/user/1/kiv-parent-7-abc.sock");
  }
  kiv::base::Result<std::unique_ptr<BoundSocket>, std::string> bind(const ListenEndpoint& request,
                                                                    const std::shared_ptr<kiv::daemon::Pairing>&) override {
    BoundEndpoint endpoint = request.kind == ListenEndpoint::Kind::Unix
                                 ? BoundEndpoint::unix_socket(request.path)
                                 : BoundEndpoint::loopback(request.host + ":" + std::to_string(request.port ? request.port : 40000));
    record("bind " + endpoint.to_string());
    if (refused("bind " + endpoint.to_string())) return err(refuse["bind " + endpoint.to_string()]);
    return std::unique_ptr<BoundSocket>(std::make_unique<Socket>(endpoint, log));
  }
  kiv::base::Result<std::shared_ptr<kiv::daemon::Control>, std::string> open_daemon(
      const std::filesystem::path& store_root, std::string parent_endpoint, FirstPartyRunnerRuntimes builtin,
      std::vector<kiv::daemon::RunnerProviderConfig> providers) override {
    record("open_daemon " + store_root.string() + " " + parent_endpoint + " " + builtin.environment["KIV_RUNNER_STATE_ROOT"] +
           " providers=" + std::to_string(providers.size()));
    if (refused("open_daemon")) return err(refuse["open_daemon"]);
    return std::shared_ptr<kiv::daemon::Control>();
  }
  kiv::base::Status<std::string> announce(const std::vector<std::string>& lines) override {
    for (const auto& line : lines) record("announce " + line);
    if (refused("announce")) return err(refuse["announce"]);
    return kiv::base::Ok{};
  }
  void watch_signals(ShutdownToken shutdown) override {
    record("watch_signals");
    token = std::move(shutdown);
  }
  kiv::base::Result<std::filesystem::path, std::string> default_descriptor_path() override {
    record("default_descriptor_path");
    if (refused("default_descriptor_path")) return err(refuse["default_descriptor_path"]);
    return std::filesystem::path("/state/api-server.json");
  }
  kiv::base::Result<std::unique_ptr<DescriptorHold>, std::string> lock_descriptor(
      const std::filesystem::path& path) override {
    record("lock_descriptor " + path.string());
    if (refused("lock_descriptor")) return err(refuse["lock_descriptor"]);
    return std::unique_ptr<DescriptorHold>(std::make_unique<Hold>(*this));
  }
  void serve(std::unique_ptr<BoundSocket> socket, std::shared_ptr<kiv::daemon::Control>, ShutdownToken shutdown,
             TaskDone done) override {
    std::string name = socket->endpoint().to_string();
    record("serve " + name);
    Listener behaviour = listeners[name];
    auto held = std::make_shared<std::unique_ptr<BoundSocket>>(std::move(socket));
    auto end = [held, done](std::optional<std::string> failure) {
      held->reset();
      done(std::move(failure));
    };
    switch (behaviour.run) {
      case Listener::Run::fail_at_once: return end(behaviour.failure);
      case Listener::Run::end_at_once: return end(std::nullopt);
      case Listener::Run::throw_at_once: throw std::runtime_error(behaviour.failure);
      case Listener::Run::fail_after_token:
        shutdown->on_cancel([end, failure = behaviour.failure] { end(failure); });
        break;
      case Listener::Run::until_token:
        shutdown->on_cancel([end] { end(std::nullopt); });
        break;
    }
    if (interrupt_once_serving && name.find("kiv-parent") != std::string::npos) {
      record("SIGINT");
      token->cancel();
    }
  }
  void watch_idle(std::shared_ptr<kiv::daemon::Control>, std::chrono::seconds timeout, ShutdownToken shutdown,
                  TaskDone done) override {
    record("watch_idle " + std::to_string(timeout.count()));
    shutdown->on_cancel([this, done] { done(idle_failure.empty() ? std::nullopt : std::optional(idle_failure)); });
  }
  void stop_runners(const std::shared_ptr<kiv::daemon::Control>&, std::function<void()> done) override {
    record("stop_runners");
    done();
  }

 private:
  std::mutex mutex_;
  void record(std::string entry) {
    std::lock_guard lock(mutex_);
    log.push_back(std::move(entry));
  }
  bool refused(const std::string& name) { return refuse.count(name) != 0; }
};

LaunchInputs inputs_in(const std::string& working_directory) {
  LaunchInputs inputs;
  inputs.working_directory = working_directory;
  inputs.listeners = {ListenEndpoint::unix_socket("/state/kiv.sock")};
  return inputs;
}

constexpr const char* kParent = "unix:///run/user/1/kiv-parent-7-abc.sock";

TEST(RunListeners, RunsTheStepsInOrderAndReleasesSocketsThenRunnersThenTheDescriptor) {
  FakePorts ports;
  auto inputs = inputs_in("/w");
  inputs.listeners = {ListenEndpoint::loopback("127.0.0.1", 0), ListenEndpoint::unix_socket("/state/kiv.sock")};
  inputs.runner_providers = {"m1.json", "/etc/m2.json"};
  inputs.pairing_store = "p.json";
  inputs.store_root = "../s";
  inputs.idle_timeout_seconds = 5;
  auto result = run_listeners(inputs, ports);
  ASSERT_TRUE(result.ok()) << result.error();
  std::vector<std::string> expected = {
      "load_provider /w/m1.json",
      "load_provider /etc/m2.json",
      "executable",
      "open_pairing /w/p.json",
      "parent_socket /w/../s",
      "default_descriptor_path",
      "lock_descriptor /state/api-server.json",
      "bind http://127.0.0.1:40000",
      "bind unix:///state/kiv.sock",
      std::string("bind ") + kParent,
      std::string("open_daemon /w/../s ") + kParent + " /w/../s/runner-state/kiv.core.local providers=2",
      "publish unix:///state/kiv.sock",
      "announce kiv serve: http://127.0.0.1:40000",
      "announce kiv serve: unix:///state/kiv.sock",
      std::string("announce kiv serve: ") + kParent,
      "watch_signals",
      "watch_idle 5",
      "serve http://127.0.0.1:40000",
      "serve unix:///state/kiv.sock",
      std::string("serve ") + kParent,
      "SIGINT",
      "release http://127.0.0.1:40000",
      "release unix:///state/kiv.sock",
      std::string("release ") + kParent,
      "stop_runners",
      "descriptor released",
  };
  EXPECT_EQ(ports.log, expected);
}

TEST(RunListeners, PublishesTheParentSocketWhenEveryListenerIsTcpAndNothingWithoutDiscovery) {
  {
    FakePorts ports;
    auto inputs = inputs_in("/w");
    inputs.listeners = {ListenEndpoint::loopback("127.0.0.1", 9847)};
    inputs.descriptor_path = "rel/api-server.json";
    ASSERT_TRUE(run_listeners(inputs, ports).ok());
    EXPECT_NE(std::find(ports.log.begin(), ports.log.end(), "lock_descriptor rel/api-server.json"), ports.log.end());
    EXPECT_NE(std::find(ports.log.begin(), ports.log.end(), std::string("publish ") + kParent), ports.log.end());
    EXPECT_EQ(std::find(ports.log.begin(), ports.log.end(), "default_descriptor_path"), ports.log.end());
  }
  {
    FakePorts ports;
    auto inputs = inputs_in("/w");
    inputs.publish = false;
    ASSERT_TRUE(run_listeners(inputs, ports).ok());
    for (const auto& entry : ports.log) {
      EXPECT_EQ(entry.find("publish"), std::string::npos);
      EXPECT_EQ(entry.find("descriptor"), std::string::npos);
    }
  }
}

TEST(RunListeners, ListenerEndsAndFailuresCancelTheOthersAndJoinInTheOrderTheyEnded) {
  struct Case {
    std::map<std::string, FakePorts::Listener> listeners;
    std::string idle_failure;
    std::string expected;
  };
  using Run = FakePorts::Listener::Run;
  const std::vector<Case> cases = {
      {{{"unix:///state/kiv.sock", {Run::fail_at_once, "API server failed: accept: too many files"}}},
       "",
       "API server failed: accept: too many files"},
      {{{"unix:///state/kiv.sock", {Run::end_at_once, ""}}}, "", "API listener stopped before daemon shutdown"},
      {{{"unix:///state/kiv.sock", {Run::throw_at_once, "boom"}}}, "", "API listener task failed: boom"},
      {{{"unix:///state/kiv.sock", {Run::fail_at_once, "first"}}, {kParent, {Run::fail_after_token, "second"}}},
       "",
       "first; second"},
      {{}, "tick failed", "daemon idle task failed: tick failed"},
      {{{"unix:///state/kiv.sock", {Run::fail_at_once, "first"}}}, "tick failed", "first; daemon idle task failed: tick failed"},
  };
  for (const auto& c : cases) {
    FakePorts ports;
    ports.listeners = c.listeners;
    ports.idle_failure = c.idle_failure;
    auto inputs = inputs_in("/w");
    inputs.idle_timeout_seconds = 1;
    auto result = run_listeners(inputs, ports);
    ASSERT_FALSE(result.ok()) << c.expected;
    EXPECT_EQ(result.error(), c.expected);
    // Every socket is gone before the Runners stop; the descriptor after them.
    auto stop = std::find(ports.log.begin(), ports.log.end(), "stop_runners");
    ASSERT_NE(stop, ports.log.end());
    EXPECT_EQ(std::count_if(ports.log.begin(), stop, [](const std::string& e) { return e.starts_with("release "); }), 2);
    EXPECT_EQ(ports.log.back(), "descriptor released");
  }
}

TEST(RunListeners, AFailingStepEndsTheLaunchWithItsTextAndReleasesWhatWasBound) {
  struct Case {
    std::string refused;
    std::string text;
    std::string expected;
    std::string last_call;  // nothing after it was called, except releases
    bool locked;            // the descriptor's lock was taken, and is released
  };
  const std::vector<Case> cases = {
      {"load_provider /w/m.json", "failed to read Runner provider config /w/m.json: No such file or directory",
       "failed to load --runner-provider /w/m.json: failed to read Runner provider config /w/m.json: No such file or "
       "directory",
       "load_provider /w/m.json", false},
      {"executable", "No such file or directory",
       "failed to resolve the kiv executable for Runner hosting: No such file or directory", "executable", false},
      {"open_pairing", "pairing store is locked", "failed to open pairing store: pairing store is locked",
       "open_pairing /w/p.json", false},
      {"parent_socket", "runtime folder refused", "runtime folder refused", "parent_socket /w/.kiv/store", false},
      {"default_descriptor_path", "no home", "no home", "default_descriptor_path", false},
      // A second daemon: refused before it binds anything.
      {"lock_descriptor", "another KIV API server owns /state/api-server.lock: busy",
       "another KIV API server owns /state/api-server.lock: busy", "lock_descriptor /state/api-server.json", false},
      {std::string("bind ") + kParent, "API Unix socket path already exists: x", "API Unix socket path already exists: x",
       "descriptor released", true},
      {"open_daemon", "failed to create local Device ID", "failed to create local Device ID", "descriptor released",
       true},
      // Nothing is announced before the descriptor is written.
      {"publish", "failed to write daemon descriptor /state/api-server.json: No space left on device",
       "failed to write daemon descriptor /state/api-server.json: No space left on device", "descriptor released",
       true},
      {"announce", "No space left on device", "failed to flush daemon readiness line: No space left on device",
       "descriptor released", true},
  };
  for (const auto& c : cases) {
    FakePorts ports;
    ports.refuse[c.refused] = c.text;
    auto inputs = inputs_in("/w");
    inputs.runner_providers = {"m.json"};
    inputs.pairing_store = "p.json";
    auto result = run_listeners(inputs, ports);
    ASSERT_FALSE(result.ok()) << c.refused;
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_EQ(ports.log.back(), c.last_call) << c.refused;
    auto released = std::find(ports.log.begin(), ports.log.end(), "descriptor released");
    EXPECT_EQ(released != ports.log.end(), c.locked) << c.refused;
    // Every bound socket goes before the lock.
    EXPECT_EQ(std::count_if(released, ports.log.end(), [](const std::string& e) { return e.starts_with("release "); }), 0)
        << c.refused;
    bool bound = false;
    for (const auto& entry : ports.log) {
      EXPECT_FALSE(entry.starts_with("serve ")) << c.refused;
      if (c.refused != "announce") {
        EXPECT_FALSE(entry.starts_with("announce ")) << c.refused;
      }
      bound = bound || entry.starts_with("bind ");
    }
    if (c.refused == "lock_descriptor") {
      EXPECT_FALSE(bound);
    }
  }
}

TEST(RunListeners, NoListenerIsRefusedBeforeAnythingIsBound) {
  FakePorts ports;
  auto inputs = inputs_in("/w");
  inputs.listeners.clear();
  auto result = run_listeners(inputs, ports);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "daemon requires at least one listener");
  EXPECT_EQ(ports.log.back(), "executable");
}

TEST(FirstPartyRuntime, IsThisExecutableInItsRunnerRole) {
  auto runtime = first_party_runner_runtimes("/w/a/../s", std::filesystem::path("/opt/kiv/bin/kiv"));
  ASSERT_TRUE(runtime.ok());
  EXPECT_EQ(runtime->executable, "/opt/kiv/bin/kiv");
  EXPECT_EQ(runtime->arguments, (std::vector<std::string>{"__kiv-internal-runner", "local-driver"}));
  EXPECT_FALSE(runtime->working_directory);
  EXPECT_EQ(runtime->environment,
            (std::map<std::string, std::string>{{"KIV_RUNNER_STATE_ROOT", "/w/a/../s/runner-state/kiv.core.local"}}));
}

TEST(FirstPartyRuntime, RefusesAStateFolderThatIsNotUtf8) {
  auto runtime = first_party_runner_runtimes(std::string("/w/st\xff" "ate"), std::filesystem::path("/k"));
  ASSERT_FALSE(runtime.ok());
  EXPECT_EQ(runtime.error(), "local Runner state path is not valid UTF-8: /w/st\xef\xbf\xbd" "ate/runner-state/kiv.core.local");
}

TEST(FirstPartyRuntime, ReadsThisProcessExecutable) {
  auto executable = current_executable();
  ASSERT_TRUE(executable.ok()) << executable.error();
  EXPECT_TRUE(executable->is_absolute());
  EXPECT_TRUE(executable->filename().string().starts_with("kiv_cli_network_tests")) << *executable;
}

}  // namespace
}  // namespace kiv::cli_network::serve
