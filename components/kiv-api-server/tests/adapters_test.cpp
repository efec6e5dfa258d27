// The daemon's service adapters over a fake Control and Pairing, called
// through their transport-independent operations.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "kiv/api_server/adapters.hpp"

namespace {

using namespace kiv::api_server;
using namespace kiv::api_server::testing;
using kiv::http::rpc::Code;
using kiv::http::rpc::Status;

template <typename Resp>
using Answer = kiv::base::Result<Resp, Status>;

// Runs one operation and waits for its answer.
template <typename Resp, typename Adapter, typename Req>
Answer<Resp> ask(Adapter& adapter, void (Adapter::*operation)(GrpcRequest<Req>, Reply<Resp>), Req message,
                 std::optional<CallerId> who = CallerId::local_owner()) {
  std::promise<Answer<Resp>> answer;
  GrpcRequest<Req> request{std::move(message), {}, {}};
  if (who) request.extensions.insert(*who);
  (adapter.*operation)(std::move(request), [&](Answer<Resp> result) { answer.set_value(std::move(result)); });
  auto future = answer.get_future();
  EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
  return future.get();
}

std::string failure(const Status& status) { return std::to_string(static_cast<int>(status.code)) + " " + status.message; }

kiv::runners::RunnerClass runner_class(std::string id) {
  return {*kiv::resource::RunnerClassId::from_str(id), std::nullopt, id, {kiv::runners::RunnerLifecycle::Ephemeral}, true};
}

class AdaptersTest : public ::testing::Test {
 protected:
  Loop loop_;
  std::shared_ptr<FakeControl> control_ = std::make_shared<FakeControl>(loop_.io);
  std::shared_ptr<FakePairing> pairing_ = std::make_shared<FakePairing>();
  Adapters adapters_ = Adapters::make(control_, pairing_);
};

TEST_F(AdaptersTest, DiscoveryDescribesTheApi) {
  pb::GetApiNamespaceRequest spaced;
  spaced.set_namespace_(" kiv");
  auto unknown = ask(*adapters_.discovery, &DiscoveryServiceGrpc::get_api_namespace, spaced);
  EXPECT_EQ(failure(unknown.error()), "5 unknown API namespace");

  pb::GetApiGroupVersionRequest runtime;
  runtime.set_namespace_("kiv");
  runtime.set_group("runtime");
  runtime.set_version("v2");
  EXPECT_EQ(failure(ask(*adapters_.discovery, &DiscoveryServiceGrpc::get_api_group_version, runtime).error()),
            "5 unknown KIV API group or version");

  runtime.set_version("v1");
  auto bare = ask(*adapters_.discovery, &DiscoveryServiceGrpc::get_api_group_version, runtime);
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->resources_size(), 3);
  EXPECT_EQ(bare->resources(0).name(), "runners");
  EXPECT_EQ(bare->resources(0).operations_size(), 2);  // LIST and GET only without RunnerClasses
  EXPECT_EQ(bare->resources(1).name(), "runnerclasses");
  EXPECT_EQ(bare->resources(2).operations_size(), 4);

  control_->runner_classes.push_back(runner_class("kiv.core.local"));
  auto full = ask(*adapters_.discovery, &DiscoveryServiceGrpc::get_api_group_version, runtime);
  EXPECT_EQ(full->resources(0).operations_size(), 4);
}

TEST_F(AdaptersTest, EveryRunAndRunnerCallNeedsTheCallerFirst) {
  pb::StopRunRequest malformed;
  malformed.set_outcome(static_cast<pb::RunOutcome>(7));
  auto stop = ask(*adapters_.run, &RunServiceGrpc::stop_run, malformed, std::nullopt);
  EXPECT_EQ(failure(stop.error()), "13 authenticated request is missing CallerId");
  EXPECT_EQ(failure(ask(*adapters_.run, &RunServiceGrpc::list_runs, pb::ListRunsRequest{}, std::nullopt).error()),
            "13 authenticated request is missing CallerId");
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::delete_runner, pb::DeleteRunnerRequest{}, std::nullopt).error()),
            "13 authenticated request is missing CallerId");
  EXPECT_TRUE(control_->recorded().empty());
}

TEST_F(AdaptersTest, StopRunChecksTheOutcomeTheRunThenTheUnspecifiedOutcome) {
  pb::StopRunRequest request;
  request.set_outcome(static_cast<pb::RunOutcome>(7));
  EXPECT_EQ(failure(ask(*adapters_.run, &RunServiceGrpc::stop_run, request).error()), "3 Run outcome is unknown");
  request.set_outcome(pb::RUN_OUTCOME_UNSPECIFIED);
  EXPECT_EQ(failure(ask(*adapters_.run, &RunServiceGrpc::stop_run, request).error()), "3 run is required");
  request.mutable_run()->set_run_id("r");
  EXPECT_EQ(failure(ask(*adapters_.run, &RunServiceGrpc::stop_run, request).error()),
            "3 invalid control-plane argument: Run outcome is required");
  request.set_outcome(pb::RUN_OUTCOME_CANCELED);
  std::optional<kiv::daemon::TerminalRunOutcome> seen;
  control_->on_stop_run = [&](const CallerId&, std::string, kiv::daemon::TerminalRunOutcome outcome) {
    seen = outcome;
    return ControlResult<kiv::runs::Run>(kiv::base::err(ControlError::unknown_run("r")));
  };
  EXPECT_EQ(failure(ask(*adapters_.run, &RunServiceGrpc::stop_run, request).error()), "5 unknown Run: r");
  EXPECT_EQ(seen, kiv::daemon::TerminalRunOutcome::Canceled);
}

TEST_F(AdaptersTest, CreateRunReadsDeviceIdsInLowerCase) {
  std::vector<kiv::resource::DeviceId> seen;
  control_->on_create_run = [&](const CallerId&, std::vector<kiv::resource::DeviceId> ids) {
    seen = ids;
    return ControlResult<kiv::runs::Run>(kiv::base::err(ControlError::unknown_device("d")));
  };
  pb::CreateRunRequest request;
  request.add_devices()->set_device_id(std::string(63, 'a'));
  EXPECT_EQ(failure(ask(*adapters_.run, &RunServiceGrpc::create_run, request).error()),
            "3 invalid control-plane argument: invalid Device ID");
  request.mutable_devices(0)->set_device_id(std::string(64, 'A'));
  (void)ask(*adapters_.run, &RunServiceGrpc::create_run, request);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].str(), std::string(64, 'a'));
}

TEST_F(AdaptersTest, CreateRunnerChecksInOrder) {
  pb::CreateRunnerRequest request;
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::create_runner, request).error()),
            "3 invalid control-plane argument: Runner lifecycle is required");
  request.set_lifecycle(pb::RUNNER_LIFECYCLE_EPHEMERAL);
  request.mutable_device()->set_device_id("");
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::create_runner, request).error()),
            "3 invalid control-plane argument: invalid Device ID");
  request.clear_device();
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::create_runner, request).error()),
            "3 invalid control-plane argument: runner_class is required");
  request.mutable_runner_class()->set_runner_class("");
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::create_runner, request).error()),
            "3 invalid control-plane argument: invalid RunnerClass ID");
  request.mutable_runner_class()->set_runner_class("test.child");
  request.mutable_idle_timeout()->set_nanos(-1);
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::create_runner, request).error()),
            "3 invalid control-plane argument: duration is outside its valid range");
  request.mutable_idle_timeout()->set_nanos(5);
  std::optional<kiv::runners::CreateRunner> seen;
  control_->on_create_runner = [&](const CallerId&, kiv::runners::CreateRunner record) {
    seen = record;
    return ControlResult<kiv::runners::Runner>(kiv::base::err(ControlError::runner_operation_failed(
        "failed to start Runner: Runner limit of 32 per caller reached")));
  };
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::create_runner, request).error()),
            "14 Runner operation failed: failed to start Runner: Runner limit of 32 per caller reached");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->runner_class.str(), "test.child");
  EXPECT_EQ(seen->idle_timeout, (kiv::runners::Duration{0, 5}));
}

TEST_F(AdaptersTest, DeleteRunnerPassesAZeroGraceAndRefusesBadOnes) {
  pb::DeleteRunnerRequest request;
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::delete_runner, request).error()), "3 runner is required");
  request.mutable_runner()->set_runner_id("r");
  request.mutable_grace_period()->set_nanos(-1);
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::delete_runner, request).error()),
            "3 invalid control-plane argument: duration is outside its valid range");
  request.mutable_grace_period()->set_nanos(0);
  std::optional<std::optional<kiv::base::Duration>> grace;
  control_->on_delete_runner = [&](const CallerId&, std::string id, std::optional<kiv::base::Duration> given, bool) {
    grace = given;
    return ControlResult<kiv::runners::Runner>(kiv::base::err(ControlError::unknown_runner(id)));
  };
  EXPECT_EQ(failure(ask(*adapters_.runner, &RunnerServiceGrpc::delete_runner, request).error()), "5 unknown Runner: r");
  ASSERT_TRUE(grace);
  EXPECT_EQ(*grace, kiv::base::Duration::zero());
}

TEST_F(AdaptersTest, DevicesAndRunnerClasses) {
  pb::GetDeviceRequest device;
  device.mutable_device();
  EXPECT_EQ(failure(ask(*adapters_.device, &DeviceServiceGrpc::get_device, device).error()), "3 device is required");
  device.mutable_device()->set_device_id(std::string(64, 'f'));
  EXPECT_EQ(failure(ask(*adapters_.device, &DeviceServiceGrpc::get_device, device).error()),
            "5 unknown Device: " + std::string(64, 'f'));

  EXPECT_EQ(failure(ask(*adapters_.runner_class, &RunnerClassServiceGrpc::get_runner_class, pb::GetRunnerClassRequest{}).error()),
            "3 runner_class is required");
  pb::ListRunnerClassesRequest empty_device;
  empty_device.mutable_device();
  (void)ask(*adapters_.runner_class, &RunnerClassServiceGrpc::list_runner_classes, empty_device);
  (void)ask(*adapters_.runner_class, &RunnerClassServiceGrpc::list_runner_classes, pb::ListRunnerClassesRequest{});
  auto calls = control_->recorded();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"list_runner_classes ", "list_runner_classes <none>"}));
}

TEST_F(AdaptersTest, PairingChecksTheStoreThenTheRequestThenTheCaller) {
  auto unconfigured = Adapters::make(control_, nullptr);
  EXPECT_EQ(failure(ask(*unconfigured.pairing, &PairingServiceGrpc::unpair_device, pb::UnpairDeviceRequest{}).error()),
            "12 pairing is not configured");

  pb::CreatePairingTokenRequest negative;
  negative.mutable_ttl()->set_seconds(-1);
  EXPECT_EQ(failure(ask(*adapters_.pairing, &PairingServiceGrpc::create_pairing_token, negative).error()),
            "3 ttl must be a non-negative protobuf Duration");
  auto paired = CallerId::paired_device("p1");
  EXPECT_EQ(failure(ask(*adapters_.pairing, &PairingServiceGrpc::unpair_device, pb::UnpairDeviceRequest{}, paired).error()),
            "3 device_selector is required");
  pb::UnpairDeviceRequest unpair;
  unpair.set_device_selector("lab");
  EXPECT_EQ(failure(ask(*adapters_.pairing, &PairingServiceGrpc::unpair_device, unpair, paired).error()),
            "7 pairing administration is reserved for the local owner");
  EXPECT_EQ(failure(ask(*adapters_.pairing, &PairingServiceGrpc::unpair_device, unpair, std::nullopt).error()),
            "13 authenticated request is missing CallerId");

  auto forever = ask(*adapters_.pairing, &PairingServiceGrpc::create_pairing_token, pb::CreatePairingTokenRequest{});
  ASSERT_TRUE(forever);
  EXPECT_FALSE(forever->has_expires_at());
  EXPECT_EQ(pairing_->lifetime_seen, std::optional<std::optional<kiv::base::Duration>>(std::in_place, std::nullopt));

  pb::CreatePairingTokenRequest hour;
  hour.mutable_ttl()->set_seconds(3600);
  auto before = std::chrono::system_clock::now();
  auto timed = ask(*adapters_.pairing, &PairingServiceGrpc::create_pairing_token, hour);
  ASSERT_TRUE(timed);
  auto from_epoch = [](auto time) { return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count(); };
  EXPECT_GE(timed->expires_at().seconds(), from_epoch(before) + 3600);
  EXPECT_LE(timed->expires_at().seconds(), from_epoch(std::chrono::system_clock::now()) + 3600);

  pb::PairDeviceRequest pair;
  pair.set_token("t");
  EXPECT_EQ(failure(ask(*adapters_.pairing, &PairingServiceGrpc::pair_device, pair, std::nullopt).error()),
            "3 token and device_id are required");
}

}  // namespace
