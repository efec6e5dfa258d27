// Starting Runners (children on socket pairs, remote endpoints) and
// stopping them.
#include <signal.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "kiv/base/cores.hpp"

#include "runner/dial.hpp"
#include "runner/start.hpp"
#include "runner/stop.hpp"
#include "test_support.hpp"

namespace {

using namespace kiv::daemon;
using namespace kiv::daemon::testing;
using namespace std::chrono_literals;

class StartStopTest : public ::testing::Test {
 protected:
  RegisteredRunnerProvider child(const std::string& mode) {
    return {"test.child", ExecutableRunnerRuntime{test_runner(), {}, std::nullopt,
                                                  {{"KIV_TEST_RUNNER_MODE", mode},
                                                   {"KIV_TEST_RUNNER_REPORT", (dir_ / ("rep-" + mode)).string()}}}};
  }
  std::string report(const std::string& mode) { return read_file(dir_ / ("rep-" + mode)); }

  StartResult start(const RegisteredRunnerProvider& provider) {
    return wait_for<StartResult>([&](auto done) { spawn_ready(threads_.io, provider, std::nullopt, done); });
  }

  std::shared_ptr<ManagedRunner> entry_of(StartedRunner started) {
    auto entry = std::make_shared<ManagedRunner>();
    entry->runner.set_phase(v1::RUNNER_PHASE_READY);
    entry->runtime = std::move(started.runtime);
    entry->channel = std::move(started.channel);
    return entry;
  }

  kiv::base::Status<RunnerError> stop(const std::shared_ptr<ManagedRunner>& entry, StopDeadline deadline, bool force) {
    return wait_for<kiv::base::Status<RunnerError>>(
        [&](auto done) { stop_in_place(threads_.io, stops_, entry, deadline, force, done); });
  }

  TempDir dir_;
  IoThreads threads_;
  std::shared_ptr<PendingStops> stops_ = std::make_shared<PendingStops>();
};

TEST_F(StartStopTest, AServingChildIsReadyAndLeavesByItselfWhenItsConnectionCloses) {
  auto started = start(child("serving"));
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(started->reflected.name, "test.child");
  EXPECT_TRUE(started->reflected.labels.empty());
  pid_t pid = static_cast<pid_t>(started->process_id);
  EXPECT_EQ(pid, started->runtime->pid());
  auto entry = entry_of(std::move(started).value());
  ASSERT_TRUE(stop(entry, deadline_after(60s), false));
  EXPECT_EQ(entry->runner.phase(), v1::RUNNER_PHASE_STOPPED);
  EXPECT_TRUE(entry->channel.empty());
  EXPECT_FALSE(process_exists(pid));
  EXPECT_TRUE(report("serving").ends_with("eof\nexit\n")) << report("serving");
}

TEST_F(StartStopTest, StartsThatFailKillAndReapTheChild) {
  const std::pair<const char*, const char*> cases[] = {
      {"not-serving", "failed to start Runner: Runner endpoint is not serving"},
      {"exit", "failed to start Runner: "},
  };
  for (const auto& [mode, text] : cases) {
    auto started = start(child(mode));
    ASSERT_FALSE(started) << mode;
    EXPECT_TRUE(started.error().to_string().starts_with(text)) << started.error().to_string();
    auto first_line = report(mode).substr(0, report(mode).find('\n'));
    auto pid = static_cast<pid_t>(kiv::base::parse_json_strict(first_line).value()["pid"].get<int>());
    EXPECT_FALSE(process_exists(pid)) << mode;
  }
  auto missing = start({"x", ExecutableRunnerRuntime{dir_ / "none", {}, std::nullopt, {}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "failed to start Runner: the Runner program " + (dir_ / "none").string() +
                                             " does not exist");
}

// A provider's program may have changed since its manifest was read: each
// start checks it again and starts the very file it checked.
TEST_F(StartStopTest, AProgramIsCheckedAtEveryStartAndStartedFromTheFileChecked) {
  namespace fs = std::filesystem;
  auto team = dir_ / "team";
  fs::create_directories(team);
  auto program = team / "runner";
  write_file(program, "#!/bin/sh\necho \"$0\" > " + (dir_ / "ran").string() + "\nexec " + test_runner().string() + "\n");
  fs::permissions(program, fs::perms(0755));
  RegisteredRunnerProvider provider{"team.runner", ExecutableRunnerRuntime{program, {}, std::nullopt, {}}};
  auto started = start(provider);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(read_file(dir_ / "ran"), "/dev/fd/4\n") << "the script is read from the file checked";
  ASSERT_TRUE(stop(entry_of(std::move(started).value()), deadline_after(60s), false));

  fs::remove(dir_ / "ran");
  fs::permissions(team, fs::perms(0777));
  auto refused = start(provider);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "failed to start Runner: the Runner program " + program.string() +
                                             " is in the folder " + team.string() +
                                             ", which is writable by group and others (mode 0777); run chmod go-w " +
                                             team.string());
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

TEST_F(StartStopTest, AChildStillRunningAtTheDeadlineIsKilled) {
  auto started = start(child("ignore-eof"));
  ASSERT_TRUE(started);
  pid_t pid = started->runtime->pid();
  auto entry = entry_of(std::move(started).value());
  ASSERT_TRUE(stop(entry, deadline_after(200ms), false));
  EXPECT_EQ(entry->runner.phase(), v1::RUNNER_PHASE_STOPPED);
  EXPECT_FALSE(process_exists(pid));
  EXPECT_TRUE(report("ignore-eof").ends_with("eof\n")) << "killed, never exited by itself";
}

TEST_F(StartStopTest, AForcedStopKillsAtOnce) {
  auto started = start(child("ignore-eof"));
  ASSERT_TRUE(started);
  pid_t pid = started->runtime->pid();
  auto entry = entry_of(std::move(started).value());
  ASSERT_TRUE(stop(entry, std::nullopt, true));
  EXPECT_FALSE(process_exists(pid));
}

TEST_F(StartStopTest, AChildThatAlreadyDiedStopsAtOnceWithoutAKill) {
  auto started = start(child("serving"));
  ASSERT_TRUE(started);
  pid_t pid = started->runtime->pid();
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(eventually([&] { return started->runtime->try_exited().value(); }));
  EXPECT_FALSE(process_exists(pid)) << "the query reaped it";
  auto entry = entry_of(std::move(started).value());
  entry->runner.set_phase(v1::RUNNER_PHASE_FAILED);
  ASSERT_TRUE(stop(entry, Clock::now(), false));  // a zero grace
  EXPECT_EQ(entry->runner.phase(), v1::RUNNER_PHASE_STOPPED);
}

TEST_F(StartStopTest, ARemoteRunnerSpreadsCallsOverAFewConnectionsAndTheStopClosesThemAll) {
  HealthEndpoint endpoint(threads_.io, dir_ / "r.sock");
  auto started = start({"remote", RemoteGrpcRunnerRuntime{endpoint.endpoint()}});
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(endpoint.open_connections(), 1u) << "more only when asked for";
  ASSERT_TRUE(started->widen);
  started->widen();
  auto wanted = std::clamp<std::size_t>(kiv::base::usable_cores(), 2, 4);
  // The connections beyond the first join once their settings are through.
  ASSERT_TRUE(eventually([&] { return sessions_in_turn(started->channel, 2 * wanted) == wanted; }))
      << sessions_in_turn(started->channel, 2 * wanted);
  EXPECT_EQ(endpoint.open_connections(), wanted);
  auto entry = entry_of(std::move(started).value());
  ASSERT_TRUE(stop(entry, std::nullopt, false));
  EXPECT_TRUE(eventually([&] { return endpoint.open_connections() == 0; })) << endpoint.open_connections();
}

TEST_F(StartStopTest, ARemoteRunnerIsOnlyDisconnected) {
  HealthEndpoint endpoint(threads_.io, dir_ / "r.sock");
  auto started = start({"remote", RemoteGrpcRunnerRuntime{"unix:" + (dir_ / "r.sock").string()}});
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(started->process_id, 0u);
  EXPECT_EQ(started->runtime, nullptr);
  auto entry = entry_of(std::move(started).value());
  ASSERT_TRUE(stop(entry, std::nullopt, false));
  EXPECT_EQ(entry->runner.phase(), v1::RUNNER_PHASE_STOPPED);
  auto again = start({"remote", RemoteGrpcRunnerRuntime{endpoint.endpoint()}});
  EXPECT_TRUE(again) << "the endpoint still serves";

  HealthEndpoint not_serving(threads_.io, dir_ / "n.sock", false);
  auto refused = start({"remote", RemoteGrpcRunnerRuntime{not_serving.endpoint()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "failed to start Runner: Runner endpoint is not serving");
  for (const char* text : {"not a uri", "https://127.0.0.1:1", "unix:" "/nonexistent/socket"}) {
    auto failed = start({"remote", RemoteGrpcRunnerRuntime{text}});
    ASSERT_FALSE(failed) << text;
    EXPECT_TRUE(failed.error().to_string().starts_with("failed to start Runner: transport error: "))
        << failed.error().to_string();
  }
}

TEST(RemoteEndpointTest, Forms) {
  auto unix_slashes = parse_remote_endpoint("unix:///run/x.sock");
  auto unix_plain = parse_remote_endpoint("unix:/run/x.sock");
  ASSERT_TRUE(unix_slashes);
  ASSERT_TRUE(unix_plain);
  EXPECT_EQ(std::get<UnixTarget>(*unix_slashes).path, "/run/x.sock");
  EXPECT_EQ(std::get<UnixTarget>(*unix_plain).path, "/run/x.sock");
  auto tcp = parse_remote_endpoint("http://[::1]:50051");
  ASSERT_TRUE(tcp);
  EXPECT_EQ(std::get<TcpTarget>(*tcp).host, "::1");
  EXPECT_EQ(std::get<TcpTarget>(*tcp).port, 50051);
  EXPECT_EQ(std::get<TcpTarget>(*parse_remote_endpoint("http://runner.example")).port, 80);
  EXPECT_EQ(parse_remote_endpoint("https://127.0.0.1:1").error(), "unsupported endpoint scheme: https");
  EXPECT_FALSE(parse_remote_endpoint("not a uri"));
}

// A listener whose accept queue is full drops further connection attempts.
TEST_F(StartStopTest, ADialStillPendingAtTheDeadlineFails) {
  kiv::base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<kiv::base::UniqueFd> queued;
  for (int i = 0; i < 3; ++i) {
    queued.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::connect(queued.back().get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  TcpTarget target{"127.0.0.1", ntohs(address.sin_port), ""};
  auto dialled = wait_for<kiv::base::Result<kiv::base::UniqueFd, std::string>>(
      [&](auto done) { dial(threads_.io, target, Clock::now() + 300ms, done); });
  ASSERT_FALSE(dialled);
  EXPECT_EQ(dialled.error(), "connection was not established in time");
}

TEST_F(StartStopTest, AHandleDroppedWithoutAWaitIsReapedInTheBackground) {
  auto started = start(child("serving"));
  ASSERT_TRUE(started);
  pid_t pid = started->runtime->pid();
  started->runtime.reset();  // nobody waits for it any more
  started->channel = RunnerChannel();  // its connection closes, so it exits
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "reaped, no zombie left";
}

TEST_F(StartStopTest, ShutdownEndsEveryWaitingStop) {
  auto started = start(child("ignore-eof"));
  ASSERT_TRUE(started);
  pid_t pid = started->runtime->pid();
  auto entry = entry_of(std::move(started).value());
  auto stopped = std::make_shared<std::promise<kiv::base::Status<RunnerError>>>();
  stop_in_place(threads_.io, stops_, entry, std::nullopt, false, [stopped](auto status) { stopped->set_value(status); });
  stops_->hurry_all();
  EXPECT_TRUE(stopped->get_future().get());
  EXPECT_FALSE(process_exists(pid));
  wait_for<bool>([&](auto done) { stops_->when_empty(threads_.io, [done] { done(true); }); });
}

}  // namespace
