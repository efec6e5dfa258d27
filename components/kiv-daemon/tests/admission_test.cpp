// Routed admission through Control, with real Runner children.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "daemon/daemon_state.hpp"
#include "kiv/daemon/daemon.hpp"
#include "test_support.hpp"

namespace {

using namespace kiv::daemon;
using namespace kiv::daemon::testing;

class AdmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto child = [&](const std::string& id, const std::string& mode) {
      return RunnerProviderConfig{id, ExecutableRunnerRuntime{test_runner(), {}, std::nullopt,
                                                              {{"KIV_TEST_RUNNER_MODE", mode},
                                                               {"KIV_TEST_RUNNER_REPORT", (dir_ / id).string()}}}};
    };
    auto daemon = Daemon::open_with_runner_providers_and_parent_endpoint(
        threads_.io, dir_ / "s", std::nullopt, std::nullopt,
        {child("a", "serving"), child("b", "serving"), child("broken", "not-serving")});
    ASSERT_TRUE(daemon) << daemon.error();
    daemon_ = std::move(daemon).value();
    run_ = daemon_->create_run(owner_, {}, {}, std::nullopt)->id.str();
  }
  void TearDown() override {
    wait_for<bool>([&](auto done) { daemon_->shutdown([done] { done(true); }); });
  }

  ControlResult<RoutedOperation> admit(const std::string& runner_class, std::optional<std::string> run,
                                       std::optional<std::string> device = std::nullopt) {
    return wait_for<ControlResult<RoutedOperation>>([&](auto done) {
      daemon_->admit_routed_channel(owner_, RunnerRoute{runner_class, device, run}, "svc", "Method", done);
    });
  }
  ControlResult<kiv::runs::Run> stop_run() {
    return wait_for<ControlResult<kiv::runs::Run>>(
        [&](auto done) { daemon_->stop_run(owner_, run_, TerminalRunOutcome::Succeeded, done); });
  }
  std::vector<kiv::runners::Runner> runners() { return daemon_->list_runners(owner_).value(); }
  // The phase of one of the owner's Runs, as a list shows it (which renews
  // no lease); 0 when it is not listed.
  int phase(const std::string& run_id) {
    auto runs = daemon_->list_runs(owner_);
    if (runs)
      for (const auto& run : *runs)
        if (run.id.str() == run_id) return run.phase;
    return 0;
  }

  TempDir dir_;
  IoThreads threads_{4};
  std::shared_ptr<Daemon> daemon_;
  CallerId owner_ = CallerId::local_owner();
  std::string run_;
};

TEST(ControlErrorMappingTest, SupervisorFailuresAsControlReportsThem) {
  EXPECT_EQ(control_error(RunnerError::invalid_argument("grace_period must be a non-negative protobuf duration")),
            ControlError::invalid_argument("grace_period must be a non-negative protobuf duration"));
  EXPECT_EQ(control_error(RunnerError::no_provider("x")), ControlError::no_runner_provider("x"));
  EXPECT_EQ(control_error(RunnerError::unknown_runner("r")), ControlError::unknown_runner("r"));
  auto underflow = control_error(RunnerError::call_failed("Runner affinity accounting underflow"));
  EXPECT_EQ(underflow.to_string(), "Runner operation failed: Runner call failed: Runner affinity accounting underflow");
  EXPECT_EQ(map_control_error(underflow).code, kiv::http::rpc::Code::unavailable);
  EXPECT_EQ(control_error(RunnerError::stop_failed("e")).to_string(), "Runner operation failed: failed to stop Runner: e");
}

TEST_F(AdmissionTest, RefusalsInTheirOrder) {
  auto blank = admit("  ", run_, std::string("not a device"));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().to_string(), "invalid control-plane argument: runner_class routing metadata is required");
  EXPECT_EQ(admit("a", run_, std::string("other")).error().to_string(), "unknown Device: other");
  EXPECT_EQ(admit("a", std::string("nope")).error().to_string(), "unknown Run: nope");
  ASSERT_TRUE(stop_run());
  EXPECT_EQ(admit("a", run_).error().to_string(), "invalid control-plane argument: capability routing requires a running Run");
}

TEST_F(AdmissionTest, ConcurrentAdmissionsOfOneKeyShareOneRunner) {
  std::vector<std::future<ControlResult<RoutedOperation>>> pending;
  for (int i = 0; i < 4; ++i)
    pending.push_back(std::async(std::launch::async, [&] { return admit("a", run_); }));
  std::vector<RoutedOperation> held;
  for (auto& one : pending) {
    auto admitted = one.get();
    ASSERT_TRUE(admitted) << admitted.error().to_string();
    held.push_back(std::move(admitted).value());
  }
  auto listed = runners();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].lifecycle, kiv::runners::RunnerLifecycle::UnlessShutdown);
  EXPECT_EQ(listed[0].active_operations, 4u);
  EXPECT_EQ(daemon_->affinity_count(listed[0].id.str()), 1u);
  EXPECT_EQ(held[0].channel.session(), held[3].channel.session());
  held.clear();
  EXPECT_EQ(runners()[0].active_operations, 0u);
  ASSERT_TRUE(stop_run());
  EXPECT_EQ(daemon_->affinities_of(owner_, run_), 0u);
  EXPECT_EQ(daemon_->key_locks_of(owner_, run_), 0u);
  EXPECT_EQ(daemon_->affinity_count(listed[0].id.str()), 0u);
  EXPECT_EQ(runners().size(), 1u) << "an UNLESS_SHUTDOWN Runner outlives its Run";
}

TEST_F(AdmissionTest, WithoutARunAnEphemeralRunnerServesOneCall) {
  auto admitted = admit("a", std::nullopt);
  ASSERT_TRUE(admitted);
  auto listed = runners();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].lifecycle, kiv::runners::RunnerLifecycle::Ephemeral);
  auto pid = static_cast<pid_t>(*listed[0].process_id);
  admitted->permit.reset();
  EXPECT_TRUE(runners().empty());
  admitted->channel = RunnerChannel();
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); }));
  EXPECT_TRUE(read_file(dir_ / "a").ends_with("eof\nexit\n")) << "it left by itself";
}

// A routed call under way keeps its leased Run running past its lease, and
// the lease runs again once the call is over. A Run that ends tells each of
// its calls under way why, also one that asks only afterwards.
TEST_F(AdmissionTest, ACallUnderWayKeepsItsRunAndARunThatEndsStopsItsCalls) {
  using namespace std::chrono_literals;
  auto leased = daemon_->create_run(owner_, {}, {}, 1s)->id.str();
  auto call = admit("a", leased);
  ASSERT_TRUE(call) << call.error().to_string();
  // Leased after the admission and never used: once it has ended, the
  // called Run's lease has passed as well.
  auto unused = daemon_->create_run(owner_, {}, {}, 1s)->id.str();
  ASSERT_TRUE(eventually([&] { return phase(unused) == 4; }));
  EXPECT_EQ(phase(leased), 2) << "the lease ended a Run with a call under way";
  call->permit.reset();
  EXPECT_TRUE(eventually([&] { return phase(leased) == 4; })) << "the lease never ran again";

  auto first = admit("a", run_);
  auto second = admit("a", run_);
  auto runless = admit("a", std::nullopt);
  ASSERT_TRUE(first && second && runless);
  auto told = std::make_shared<std::promise<std::string>>();
  first->permit->on_stop([told](std::string why) { told->set_value(std::move(why)); });
  bool runless_told = false;
  runless->permit->on_stop([&](std::string) { runless_told = true; });
  ASSERT_TRUE(stop_run());
  const std::string why = "Run " + run_ +
                          " ended (succeeded) while the call was under way: the Runner's call was cancelled, so how "
                          "far it had got (for typing, how many characters were typed) is unknown";
  auto future = told->get_future();
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(future.get(), why);
  auto late = std::make_shared<std::promise<std::string>>();
  second->permit->on_stop([late](std::string text) { late->set_value(std::move(text)); });
  auto late_future = late->get_future();
  ASSERT_EQ(late_future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(late_future.get(), why);
  EXPECT_FALSE(runless_told);
}

// A call whose answer waits for its caller (stopped, not reading) keeps
// its Run a lease at most: the lease counts from the Runner's answer. Once
// the caller takes the answer, the call keeps the Run again.
TEST_F(AdmissionTest, ACallWaitingForItsCallerHoldsItsRunNoLongerThanALease) {
  using namespace std::chrono_literals;
  auto leased = daemon_->create_run(owner_, {}, {}, 1s)->id.str();
  auto call = admit("a", leased);
  ASSERT_TRUE(call) << call.error().to_string();
  // The caller took each piece it was given.
  call->permit->caller_turn(true);
  call->permit->caller_turn(false);
  auto unused = daemon_->create_run(owner_, {}, {}, 1s)->id.str();
  ASSERT_TRUE(eventually([&] { return phase(unused) == 4; }));
  EXPECT_EQ(phase(leased), 2) << "a call whose caller reads lost its Run";

  // Now a piece waits and the caller never takes it: the call is told so,
  // not that the Runner was cut.
  auto told = std::make_shared<std::promise<std::string>>();
  call->permit->on_stop([told](std::string why) { told->set_value(std::move(why)); });
  call->permit->caller_turn(true);
  EXPECT_TRUE(eventually([&] { return phase(leased) == 4; })) << "a call waiting on its caller kept its Run";
  auto future = told->get_future();
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(future.get(), "Run " + leased +
                              " ended (failed) when the Runner's answer had waited for its caller past the Run's "
                              "lease, as it does while the calling process is stopped");

  // A Run stopped while an answer waits says so too.
  auto waiting = admit("a", run_);
  ASSERT_TRUE(waiting);
  auto stopped = std::make_shared<std::promise<std::string>>();
  waiting->permit->on_stop([stopped](std::string why) { stopped->set_value(std::move(why)); });
  waiting->permit->caller_turn(true);
  ASSERT_TRUE(stop_run());
  auto stopped_future = stopped->get_future();
  ASSERT_EQ(stopped_future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(stopped_future.get(), "Run " + run_ + " ended (succeeded) while the Runner's answer waited for its caller");
}

TEST_F(AdmissionTest, ARunWhoseChildDiedGetsANewOne) {
  auto first = admit("a", run_);
  ASSERT_TRUE(first);
  auto old = runners()[0];
  first = kiv::base::err(ControlError::unknown_run(""));
  ::kill(static_cast<pid_t>(*old.process_id), SIGKILL);
  ASSERT_TRUE(eventually([&] { return runners()[0].phase == 5; }));
  auto second = admit("a", run_);
  ASSERT_TRUE(second) << second.error().to_string();
  auto listed = runners();
  ASSERT_EQ(listed.size(), 2u);
  int ready = 0;
  for (const auto& runner : listed) ready += runner.phase == 2 && runner.id != old.id;
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(daemon_->affinity_count(old.id.str()), 0u) << "the stale affinity was released";
}

TEST_F(AdmissionTest, AFailedAdmissionLeavesNothingBehind) {
  auto failed = admit("broken", run_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(),
            "Runner operation failed: failed to start Runner: Runner endpoint is not serving");
  EXPECT_EQ(map_control_error(failed.error()).code, kiv::http::rpc::Code::unavailable);
  EXPECT_TRUE(runners().empty());
  EXPECT_EQ(daemon_->affinities_of(owner_, run_), 0u);
}

TEST_F(AdmissionTest, StoppingARunReleasesEveryRunnerEvenWhenOneIsGone) {
  kiv::runners::CreateRunner request{std::nullopt, kiv::resource::RunnerClassId::from_str("b").value(), {},
                                     kiv::runners::RunnerLifecycle::Ephemeral, std::nullopt};
  auto rb = wait_for<ControlResult<kiv::runners::Runner>>(
      [&](auto done) { daemon_->create_runner(owner_, request, done); });
  ASSERT_TRUE(rb);
  auto a = admit("a", run_);
  auto b = admit("b", run_);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(runners().size(), 2u) << "b was attached, not created";
  a = kiv::base::err(ControlError::unknown_run(""));
  b = kiv::base::err(ControlError::unknown_run(""));
  std::string ra;
  for (const auto& runner : runners())
    if (runner.runner_class.str() == "a") ra = runner.id.str();
  auto deleted = wait_for<ControlResult<kiv::runners::Runner>>(
      [&](auto done) { daemon_->delete_runner(owner_, ra, std::nullopt, false, done); });
  ASSERT_TRUE(deleted);
  auto stopped = stop_run();
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  EXPECT_EQ(stopped->phase, 3);
  pid_t rb_pid = static_cast<pid_t>(*rb->process_id);
  EXPECT_TRUE(eventually([&] { return !process_exists(rb_pid); }));
  EXPECT_TRUE(read_file(dir_ / "b").ends_with("eof\nexit\n"));
}

TEST_F(AdmissionTest, ABurstOfRunsWaitsForTheRunnerThatIsStarting) {
  constexpr int kCalls = 20;
  std::vector<std::string> runs;
  for (int i = 0; i < kCalls; ++i) runs.push_back(daemon_->create_run(owner_, {}, {}, std::nullopt)->id.str());
  std::vector<std::future<ControlResult<RoutedOperation>>> calls;
  for (const auto& run : runs) {
    auto promise = std::make_shared<std::promise<ControlResult<RoutedOperation>>>();
    calls.push_back(promise->get_future());
    daemon_->admit_routed_channel(owner_, RunnerRoute{"a", std::nullopt, run}, "svc", "Method",
                                  [promise](ControlResult<RoutedOperation> admitted) {
                                    promise->set_value(std::move(admitted));
                                  });
  }
  for (auto& call : calls) {
    auto admitted = call.get();
    EXPECT_TRUE(admitted) << admitted.error().to_string();
  }
  EXPECT_EQ(runners().size(), 1u);
  // One start, seen by the child's report.
  auto report = read_file(dir_ / "a");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
}

TEST_F(AdmissionTest, AnIdleRunnerStartedForCallsStopsOnceAnotherServesItsClass) {
  std::static_pointer_cast<DaemonState>(daemon_)->supervisor().set_spare_idle(std::chrono::milliseconds(200));
  {
    auto admitted = admit("a", run_);
    ASSERT_TRUE(admitted) << admitted.error().to_string();
  }
  ASSERT_TRUE(stop_run());
  ASSERT_EQ(runners().size(), 1u);
  auto spare = runners()[0];
  // Alone, it stays to serve; beside one created on purpose, it goes.
  kiv::runners::CreateRunner request{std::nullopt, kiv::resource::RunnerClassId::from_str("a").value(), {},
                                     kiv::runners::RunnerLifecycle::UnlessShutdown, std::nullopt};
  auto kept = wait_for<ControlResult<kiv::runners::Runner>>(
      [&](auto done) { daemon_->create_runner(owner_, request, done); });
  ASSERT_TRUE(kept);
  EXPECT_TRUE(eventually([&] { return runners().size() == 1; }));
  ASSERT_EQ(runners().size(), 1u);
  EXPECT_EQ(runners()[0].id.str(), kept->id.str());
  EXPECT_TRUE(eventually([&] { return !process_exists(static_cast<pid_t>(*spare.process_id)); }));
}

}  // namespace
