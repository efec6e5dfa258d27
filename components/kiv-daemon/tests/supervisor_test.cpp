// The Runner supervisor: creation checks, listing, drains and deletes,
// the accounting of operations and affinities, owners and the limit.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "kiv/base/cores.hpp"
#include "supervisor/accounting.hpp"
#include "supervisor/supervisor.hpp"
#include "test_support.hpp"

namespace {

using namespace kiv::daemon;
using namespace kiv::daemon::testing;
using namespace std::chrono_literals;

const std::string kDevice(64, 'a');

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remote_ = std::make_unique<HealthEndpoint>(threads_.io, dir_ / "r.sock");
    RunnerProviderConfig child{"test.child", ExecutableRunnerRuntime{test_runner(), {}, std::nullopt, {}}};
    RunnerProviderConfig remote{"remote", RemoteGrpcRunnerRuntime{remote_->endpoint()}};
    auto supervisor = RunnerSupervisor::with_providers(threads_.io, kDevice, std::nullopt, std::nullopt, {child, remote});
    ASSERT_TRUE(supervisor);
    supervisor_ = std::move(supervisor).value();
  }
  void TearDown() override {
    wait_for<bool>([&](auto done) { supervisor_->shutdown([done] { done(true); }); });
  }

  RunnerResult<v1::Runner> create(const std::string& runner_class, int lifecycle,
                                  std::optional<std::int64_t> idle_seconds = std::nullopt,
                                  CallerId owner = CallerId::local_owner()) {
    v1::CreateRunnerRequest request;
    if (!runner_class.empty()) request.mutable_runner_class()->set_runner_class(runner_class);
    request.set_lifecycle(static_cast<v1::RunnerLifecycle>(lifecycle));
    if (idle_seconds) request.mutable_idle_timeout()->set_seconds(*idle_seconds);
    return wait_for<RunnerResult<v1::Runner>>(
        [&](auto done) { supervisor_->create(owner, request, 0, done); });
  }
  std::string failure(RunnerResult<v1::Runner> result) {
    EXPECT_FALSE(result);
    return result ? std::string() : result.error().to_string();
  }
  std::future<RunnerResult<v1::Runner>> remove(const std::string& id, std::optional<std::int64_t> grace_seconds,
                                               bool force = false) {
    auto promise = std::make_shared<std::promise<RunnerResult<v1::Runner>>>();
    std::optional<google::protobuf::Duration> grace;
    if (grace_seconds) {
      grace.emplace();
      grace->set_seconds(*grace_seconds);
    }
    supervisor_->remove(CallerId::local_owner(), id, grace, force, [promise](auto result) { promise->set_value(result); });
    return promise->get_future();
  }
  int phase_of(const std::string& id) { return supervisor_->get(CallerId::local_owner(), id)->phase(); }

  TempDir dir_;
  IoThreads threads_;
  std::unique_ptr<HealthEndpoint> remote_;
  std::unique_ptr<RunnerSupervisor> supervisor_;
};

TEST_F(SupervisorTest, CreationChecksComeInTheirOrder) {
  EXPECT_EQ(failure(create("nope", 9)), "no RunnerProvider is registered for RunnerClass: nope");
  EXPECT_EQ(failure(create("", 1)), "invalid Runner argument: runner_class is required");
  EXPECT_EQ(failure(create("remote", 0)), "invalid Runner argument: runner lifecycle is required");
  EXPECT_EQ(failure(create("remote", 4)), "invalid Runner argument: runner lifecycle is unknown");
  EXPECT_EQ(failure(create("remote", 2)), "invalid Runner argument: idle_timeout is required for unless-idle");
  EXPECT_EQ(failure(create("remote", 2, 0)), "invalid Runner argument: idle_timeout must be positive");
  EXPECT_EQ(failure(create("remote", 2, -1)), "invalid Runner argument: idle_timeout must be positive");
  auto ephemeral = create("remote", 1, 30);
  ASSERT_TRUE(ephemeral);
  EXPECT_EQ(ephemeral->idle_timeout().seconds(), 30);
  EXPECT_EQ(ephemeral->phase(), v1::RUNNER_PHASE_READY);
  EXPECT_EQ(ephemeral->device().device_id(), kDevice);
  EXPECT_EQ(ephemeral->ref().runner_id().size(), 64u);
  EXPECT_FALSE(ephemeral->has_idle_deadline());
  auto grace = remove(ephemeral->ref().runner_id(), -1).get();
  ASSERT_FALSE(grace);
  EXPECT_EQ(grace.error().to_string(), "invalid Runner argument: grace_period must be a non-negative protobuf duration");
  EXPECT_EQ(remove(std::string(64, 'f'), std::nullopt).get().error().to_string(), "unknown Runner: " + std::string(64, 'f'));
}

TEST_F(SupervisorTest, ListsInIdOrderAndARemoteRunnerNeverTurnsFailed) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(create("remote", 3));
  remote_.reset();  // the endpoint goes away
  auto runners = supervisor_->list(CallerId::local_owner());
  ASSERT_EQ(runners.size(), 4u);
  for (std::size_t i = 1; i < runners.size(); ++i) EXPECT_LT(runners[i - 1].ref().runner_id(), runners[i].ref().runner_id());
  for (const auto& runner : runners) EXPECT_EQ(runner.phase(), v1::RUNNER_PHASE_READY);
}

TEST_F(SupervisorTest, ARemoteRunnerThatStaysGetsMoreConnectionsAndAnEphemeralOneDoesNot) {
  ASSERT_TRUE(create("remote", 1));  // EPHEMERAL
  auto lasting = create("remote", 3);  // UNLESS_SHUTDOWN
  ASSERT_TRUE(lasting);
  auto wanted = std::clamp<std::size_t>(kiv::base::usable_cores(), 2, 4);
  auto admitted = supervisor_->begin_external_operation(lasting->ref().runner_id());
  ASSERT_TRUE(admitted);
  ASSERT_TRUE(eventually([&] { return sessions_in_turn(admitted->channel, 2 * wanted) == wanted; }))
      << sessions_in_turn(admitted->channel, 2 * wanted);
  // Any further connection of the ephemeral Runner would have been dialled,
  // and so accepted, before the lasting one's.
  EXPECT_EQ(remote_->open_connections(), 1 + wanted);
}

TEST_F(SupervisorTest, AChildThatDiedIsSeenFailedAndRefusesOperations) {
  auto runner = create("test.child", 3);
  ASSERT_TRUE(runner);
  ::kill(static_cast<pid_t>(runner->process_id()), SIGKILL);
  const auto& id = runner->ref().runner_id();
  EXPECT_TRUE(eventually([&] { return phase_of(id) == v1::RUNNER_PHASE_FAILED; }));
  EXPECT_FALSE(supervisor_->has_live());
  auto begun = supervisor_->begin_external_operation(id);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().to_string(), "Runner call failed: Runner is not ready for operation admission");
  auto removed = remove(id, std::nullopt).get();
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->phase(), v1::RUNNER_PHASE_STOPPED);
}

// An EPHEMERAL one too: its last release leaves it to the delete.
TEST_F(SupervisorTest, DeletingARemoteRunnerWaitsForItsOperations) {
  for (int lifecycle : {3, 1}) {
    auto runner = create("remote", lifecycle);
    ASSERT_TRUE(runner);
    const auto& id = runner->ref().runner_id();
    auto operation = supervisor_->begin_external_operation(id);
    ASSERT_TRUE(operation);
    auto removal = remove(id, std::nullopt);
    EXPECT_TRUE(eventually([&] { return phase_of(id) == v1::RUNNER_PHASE_DRAINING; }));
    auto refused = supervisor_->begin_external_operation(id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Runner call failed: Runner is not ready for operation admission");
    EXPECT_EQ(removal.wait_for(0s), std::future_status::timeout) << "an operation is still in flight";
    operation->permit.reset();
    auto removed = removal.get();
    ASSERT_TRUE(removed) << removed.error().to_string();
    EXPECT_EQ(removed->phase(), v1::RUNNER_PHASE_STOPPED);
  }
}

TEST_F(SupervisorTest, AZeroGraceOrForceStopsAtOnceWithAnOperationInFlight) {
  for (bool force : {false, true}) {
    auto runner = create("remote", 1);
    ASSERT_TRUE(runner);
    auto operation = supervisor_->begin_external_operation(runner->ref().runner_id());
    ASSERT_TRUE(operation);
    auto removed = remove(runner->ref().runner_id(), force ? std::nullopt : std::optional<std::int64_t>(0), force).get();
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->phase(), v1::RUNNER_PHASE_STOPPED);
    EXPECT_FALSE(supervisor_->get(CallerId::local_owner(), runner->ref().runner_id()));
  }
}

TEST_F(SupervisorTest, ReleasesDriveTheLifecycles) {
  // An EPHEMERAL Runner goes with its last operation.
  auto ephemeral = create("remote", 1);
  ASSERT_TRUE(ephemeral);
  auto operation = supervisor_->begin_external_operation(ephemeral->ref().runner_id());
  ASSERT_TRUE(operation);
  EXPECT_EQ(supervisor_->get(CallerId::local_owner(), ephemeral->ref().runner_id())->active_operations(), 1u);
  std::thread([held = std::move(operation).value()]() mutable { held.permit.reset(); }).join();  // outside the io_context
  EXPECT_FALSE(supervisor_->get(CallerId::local_owner(), ephemeral->ref().runner_id()));

  // An UNLESS_IDLE one gets an idle deadline; a new operation clears it.
  auto idle = create("remote", 2, 3600);
  ASSERT_TRUE(idle);
  const auto& id = idle->ref().runner_id();
  { auto held = supervisor_->begin_external_operation(id); }
  auto record = supervisor_->get(CallerId::local_owner(), id);
  ASSERT_TRUE(record->has_idle_deadline());
  EXPECT_GT(record->idle_deadline().seconds(), std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch()).count() + 3000);
  auto again = supervisor_->begin_external_operation(id);
  EXPECT_FALSE(supervisor_->get(CallerId::local_owner(), id)->has_idle_deadline());

  // Affinities count too; an extra release is refused and changes nothing.
  ASSERT_TRUE(supervisor_->attach_run(id));
  EXPECT_EQ(supervisor_->affinity_count(id), 1u);
  auto released = wait_for<kiv::base::Status<RunnerError>>([&](auto done) { supervisor_->release_run_affinity(id, done); });
  EXPECT_TRUE(released);
  auto under = wait_for<kiv::base::Status<RunnerError>>([&](auto done) { supervisor_->release_run_affinity(id, done); });
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error().to_string(), "Runner call failed: Runner affinity accounting underflow");
  EXPECT_EQ(supervisor_->affinity_count(id), 0u);
}

TEST_F(SupervisorTest, APermitThatOutlivesShutdownDoesNoHarm) {
  auto runner = create("remote", 1);
  ASSERT_TRUE(runner);
  auto operation = supervisor_->begin_external_operation(runner->ref().runner_id());
  ASSERT_TRUE(operation);
  wait_for<bool>([&](auto done) { supervisor_->shutdown([done] { done(true); }); });
  EXPECT_FALSE(supervisor_->has_live());
  std::thread([held = std::move(operation).value()]() mutable { held.permit.reset(); }).join();
  EXPECT_TRUE(supervisor_->list(CallerId::local_owner()).empty());
}

TEST_F(SupervisorTest, RunnersBelongToTheirCreatorAndAreLimitedPerCaller) {
  auto p1 = CallerId::paired_device("p1");
  for (std::size_t i = 0; i < kRunnersPerCaller; ++i) ASSERT_TRUE(create("remote", 3, std::nullopt, p1));
  EXPECT_EQ(failure(create("remote", 3, std::nullopt, p1)),
            "failed to start Runner: Runner limit of 32 per caller reached");
  auto own = create("remote", 3);
  ASSERT_TRUE(own) << "another caller has its own limit";
  EXPECT_EQ(supervisor_->list(p1).size(), kRunnersPerCaller);
  EXPECT_EQ(supervisor_->list(CallerId::local_owner()).size(), kRunnersPerCaller + 1);
  EXPECT_FALSE(supervisor_->get(p1, own->ref().runner_id()));
  EXPECT_FALSE(supervisor_->find_routable(p1, kDevice, "remote") &&
               *supervisor_->find_routable(p1, kDevice, "remote") == own->ref().runner_id());
  auto promise = std::make_shared<std::promise<RunnerResult<v1::Runner>>>();
  supervisor_->remove(p1, own->ref().runner_id(), std::nullopt, false, [promise](auto r) { promise->set_value(r); });
  EXPECT_EQ(promise->get_future().get().error().to_string(), "unknown Runner: " + own->ref().runner_id());
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A dead child is reaped and its descriptors closed at once, unasked; the
// limit counts live Runners only; the newest FAILED ones stay listed.
TEST_F(SupervisorTest, RunnersWhoseChildDiedAreReleased) {
  auto p1 = CallerId::paired_device("p1");
  const std::size_t before = open_descriptors();
  auto start_all = [&] {
    std::vector<v1::Runner> started;
    for (std::size_t i = 0; i < kRunnersPerCaller; ++i) {
      auto runner = create("test.child", 3, std::nullopt, p1);
      EXPECT_TRUE(runner) << runner.error().to_string();
      if (runner) started.push_back(*runner);
    }
    return started;
  };
  auto first = start_all();
  ASSERT_EQ(first.size(), kRunnersPerCaller);
  for (const auto& runner : first) ::kill(static_cast<pid_t>(runner.process_id()), SIGKILL);
  for (const auto& runner : first)
    EXPECT_TRUE(eventually([&] { return !process_exists(static_cast<pid_t>(runner.process_id())); }))
        << "child " << runner.process_id() << " left unreaped";
  EXPECT_TRUE(eventually([&] { return open_descriptors() == before; })) << open_descriptors() << " open, " << before
                                                                        << " before";
  auto listed = supervisor_->list(p1);
  ASSERT_EQ(listed.size(), kRunnersPerCaller);
  for (const auto& runner : listed) EXPECT_EQ(runner.phase(), v1::RUNNER_PHASE_FAILED);
  EXPECT_FALSE(supervisor_->has_live());

  auto second = start_all();
  ASSERT_EQ(second.size(), kRunnersPerCaller) << "FAILED Runners count against the limit";
  EXPECT_EQ(failure(create("test.child", 3, std::nullopt, p1)),
            "failed to start Runner: Runner limit of 32 per caller reached");
  const auto& last = second.back();
  ::kill(static_cast<pid_t>(last.process_id()), SIGKILL);
  EXPECT_TRUE(eventually([&] { return phase_of(last.ref().runner_id()) == v1::RUNNER_PHASE_FAILED; }));
  std::size_t failed = 0;
  for (const auto& runner : supervisor_->list(p1)) failed += runner.phase() == v1::RUNNER_PHASE_FAILED;
  EXPECT_EQ(failed, kFailedRunnersPerCaller) << "the oldest FAILED Runner is forgotten";
  EXPECT_EQ(supervisor_->list(p1).size(), 2 * kRunnersPerCaller - 1);
  // Deleting a FAILED Runner needs no grace.
  auto removed = remove(last.ref().runner_id(), std::nullopt).get();
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_EQ(removed->phase(), v1::RUNNER_PHASE_STOPPED);
}

TEST_F(SupervisorTest, ClassesCarryTheLocalDeviceAndEveryLifecycle) {
  auto classes = supervisor_->list_classes();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].ref().runner_class(), "remote");
  EXPECT_EQ(classes[1].ref().runner_class(), "test.child");
  for (const auto& runner_class : classes) {
    EXPECT_TRUE(runner_class.available());
    EXPECT_EQ(runner_class.device().device_id(), kDevice);
    EXPECT_EQ(runner_class.supported_lifecycles_size(), 3);
  }
  EXPECT_EQ(supervisor_->get_class("nope").error().to_string(), "no RunnerProvider is registered for RunnerClass: nope");
}

}  // namespace
