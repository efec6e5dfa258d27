// The run, runner, pairing and trust commands' daemon side over the client
// library's scripted connector: requests as sent, the selection's filters,
// the no-daemon outcomes, the failure texts and the calls' deadlines.
#include <gtest/gtest.h>

#include <chrono>

#include "client_env.hpp"
#include "kiv/cli_network/family/family.hpp"

namespace kiv::testing {
namespace {

namespace family = kiv::cli_network::family;
using kiv::selection::RootSelection;

const std::string kBox = "0a1b" + hex_id('c', 60);
const std::string kOther = hex_id('e');
const std::string kRun = "0a" + hex_id('1', 30);
const std::string kOtherRun = "0b" + hex_id('2', 30);
const std::string kRunner = "7a" + hex_id('3', 62);
const std::string kOtherRunner = "7b" + hex_id('4', 62);

v1::Runner runner(const std::string& id, const std::string& device_id, int phase = 2, unsigned pid = 42) {
  v1::Runner out;
  out.mutable_ref()->set_runner_id(id);
  out.mutable_device()->set_device_id(device_id);
  out.mutable_runner_class()->set_runner_class("kiv.core.local");
  out.set_lifecycle(v1::RUNNER_LIFECYCLE_UNLESS_SHUTDOWN);
  out.set_phase(static_cast<v1::RunnerPhase>(phase));
  out.set_process_id(pid);
  return out;
}

v1::ListRunnersResponse runners_response(const std::vector<v1::Runner>& items) {
  v1::ListRunnersResponse out;
  for (const auto& item : items) *out.add_runners() = item;
  return out;
}

template <typename Response>
Response holding_runner(const v1::Runner& message) {
  Response out;
  *out.mutable_runner() = message;
  return out;
}

template <typename Response>
Response holding_run(const v1::Run& message) {
  Response out;
  *out.mutable_run() = message;
  return out;
}

template <typename Request>
const Request& sent(const Call& call) {
  return dynamic_cast<const Request&>(*call.request);
}

class FamilyTest : public ClientEnv {
 protected:
  void SetUp() override {
    ClientEnv::SetUp();
    local().on("ListDevices", devices_response({device(kBox, "box", true), device(kOther, "other")}));
  }
  const RootSelection none{};
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& call : fake_->calls()) out.push_back(call.method);
    return out;
  }
};

TEST_F(FamilyTest, WithoutADaemonListingsAreEmptyAndEverythingElseFails) {
  // No descriptor is published: nothing is discovered.
  ::setenv("KIV_DISCOVERY_FILE", (dir_ / "none.json").c_str(), 1);
  auto runs = family::run_list(connector(), none, std::nullopt);
  ASSERT_TRUE(runs) << runs.error();
  EXPECT_FALSE(runs.value());
  auto runners = family::runner_list(connector(), none, std::nullopt);
  ASSERT_TRUE(runners);
  EXPECT_FALSE(runners.value());
  auto classes = family::runner_classes(connector(), none, std::nullopt);
  ASSERT_TRUE(classes);
  EXPECT_FALSE(classes.value());

  // It says where it looked and how to start one.
  const std::string no_daemon = "no KIV daemon was discovered (no discovery descriptor " + (dir_ / "none.json").string() +
                                "; `kiv serve` starts one)";
  EXPECT_EQ(family::run_create(connector(), none, std::nullopt, {}).error(), no_daemon);
  EXPECT_EQ(family::run_get(connector(), none, std::nullopt, "ab").error(), no_daemon);
  EXPECT_EQ(family::run_stop(connector(), none, std::nullopt, "ab", 3).error(), no_daemon);
  EXPECT_EQ(family::run_create(connector(), none, std::nullopt, {"abc"}).error(), no_daemon);
  EXPECT_EQ(family::runner_create(connector(), none, std::nullopt, "a b", 3, std::nullopt).error(), no_daemon);
  EXPECT_EQ(family::runner_get(connector(), none, std::nullopt, "ab").error(), no_daemon);
  EXPECT_EQ(family::runner_stop(connector(), none, std::nullopt, "ab", std::nullopt, true).error(), no_daemon);
  EXPECT_EQ(family::pair_create_token(connector(), none, std::nullopt, 9223372036854775808ull).error(), no_daemon);
  EXPECT_EQ(family::trust(connector(), none, kiv::network::TrustAction::unpair, "   ").error(), no_daemon);
  // `pair enable` checks its selector before looking for a daemon.
  EXPECT_EQ(family::pair_set_enabled(connector(), none, std::nullopt, "   ", true).error(),
            "paired Device selector must not be empty");
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(FamilyTest, RunCreateSendsTheGivenDevicesInOrderOverTheRootDevice) {
  local().on("CreateRun", holding_run<v1::CreateRunResponse>(run(kRun, 2, {kBox})));
  const std::string upper = "0A1B" + hex_id('C', 60);
  auto created = family::run_create(connector(), RootSelection{"box", std::nullopt, std::nullopt}, std::nullopt,
                                    {kOther, upper});
  ASSERT_TRUE(created) << created.error();
  const auto& request = sent<v1::CreateRunRequest>(fake_->calls().back());
  ASSERT_EQ(request.devices_size(), 2);
  EXPECT_EQ(request.devices(0).device_id(), kOther);
  EXPECT_EQ(request.devices(1).device_id(), kBox);
  EXPECT_EQ(created->run_id, kRun);
  EXPECT_EQ(created->device_ids, std::vector<std::string>{kBox});

  // Without --device-id the root Device, without either no Device.
  ASSERT_TRUE(family::run_create(connector(), RootSelection{std::nullopt, "0a1", std::nullopt}, std::nullopt, {}));
  ASSERT_EQ(sent<v1::CreateRunRequest>(fake_->calls().back()).devices_size(), 1);
  EXPECT_EQ(sent<v1::CreateRunRequest>(fake_->calls().back()).devices(0).device_id(), kBox);
  ASSERT_TRUE(family::run_create(connector(), none, std::nullopt, {}));
  EXPECT_EQ(sent<v1::CreateRunRequest>(fake_->calls().back()).devices_size(), 0);

  const auto before = fake_->calls().size();
  EXPECT_EQ(family::run_create(connector(), none, std::nullopt, {hex_id('a', 63)}).error(),
            "Device ID must be exactly 64 hexadecimal characters");
  EXPECT_EQ(fake_->calls().size(), before);
}

TEST_F(FamilyTest, RunListKeepsTheSelectedDeviceAndRun) {
  local().on("ListRuns", runs_response({run(kRun, 2, {kBox}), run(kOtherRun, 5, {kOther})}));
  auto all = family::run_list(connector(), none, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all.value()->size(), 2u);
  auto boxed = family::run_list(connector(), RootSelection{"other", std::nullopt, std::nullopt}, std::nullopt);
  ASSERT_TRUE(boxed) << boxed.error();
  ASSERT_EQ(boxed.value()->size(), 1u);
  EXPECT_EQ(boxed.value()->front().run_id, kOtherRun);
  EXPECT_EQ(boxed.value()->front().phase, 5);
}

TEST_F(FamilyTest, RunGetAndStopResolveThePrefixAndCheckTheSelection) {
  local()
      .on("ListRuns", runs_response({run(kRun, 2, {kBox}), run(kOtherRun, 2, {kOther})}))
      .on("GetRun", holding_run<v1::GetRunResponse>(run(kRun, 2, {kBox})))
      .on("StopRun", holding_run<v1::StopRunResponse>(run(kRun, 5, {kBox})));
  auto got = family::run_get(connector(), none, std::nullopt, " 0A-1 ");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->run_id, kRun);
  EXPECT_EQ(family::run_get(connector(), none, std::nullopt, "xyz").error(),
            "Run selector must be a non-empty hexadecimal ID prefix");
  EXPECT_EQ(family::run_get(connector(), none, std::nullopt, "ffff").error(), "unknown Run ID \"ffff\"");
  EXPECT_EQ(family::run_get(connector(), none, std::nullopt, "0").error(),
            "ambiguous Run ID prefix \"0\"; provide more characters");
  EXPECT_EQ(family::run_get(connector(), RootSelection{"other", std::nullopt, std::nullopt}, std::nullopt, "0a").error(),
            "Run \"" + kRun + "\" does not include selected Device \"" + kOther + "\"");

  auto stopped = family::run_stop(connector(), none, std::nullopt, "0a", 1);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->phase, 5);
  const auto& request = sent<v1::StopRunRequest>(fake_->calls().back());
  EXPECT_EQ(request.run().run_id(), kRun);
  EXPECT_EQ(request.outcome(), 1);

  local().answers["StopRun"].clear();
  local().fail("StopRun", kiv::error::code::FailedPrecondition, "already finished");
  auto refused = family::run_stop(connector(), none, std::nullopt, "0a", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("StopRun failed: ", 0), 0u) << refused.error();
}

TEST_F(FamilyTest, RunnerCreateSendsClassLifecycleAndIdleTimeout) {
  local().on("CreateRunner", holding_runner<v1::CreateRunnerResponse>(runner(kRunner, kBox)));
  ASSERT_TRUE(family::runner_create(connector(), none, std::nullopt, "kiv.core.local", 3, std::nullopt));
  const auto& plain = sent<v1::CreateRunnerRequest>(fake_->calls().back());
  EXPECT_FALSE(plain.has_device());
  EXPECT_EQ(plain.runner_class().runner_class(), "kiv.core.local");
  EXPECT_EQ(plain.lifecycle(), 3);
  EXPECT_FALSE(plain.has_idle_timeout());
  EXPECT_TRUE(plain.labels().empty());

  ASSERT_TRUE(family::runner_create(connector(), RootSelection{"box", std::nullopt, std::nullopt}, std::nullopt,
                                    "Some.Class", 2, 30));
  const auto& idle = sent<v1::CreateRunnerRequest>(fake_->calls().back());
  EXPECT_EQ(idle.device().device_id(), kBox);
  EXPECT_EQ(idle.runner_class().runner_class(), "Some.Class");
  EXPECT_EQ(idle.lifecycle(), 2);
  ASSERT_TRUE(idle.has_idle_timeout());
  EXPECT_EQ(idle.idle_timeout().seconds(), 30);
  EXPECT_EQ(idle.idle_timeout().nanos(), 0);

  const auto before = fake_->calls().size();
  EXPECT_EQ(family::runner_create(connector(), none, std::nullopt, "a b", 3, std::nullopt).error(),
            "RunnerClass ID must not be empty or contain whitespace");
  EXPECT_EQ(family::runner_create(connector(), none, std::nullopt, "c", 2, 18446744073709551615ull).error(),
            "duration exceeds the protocol range");
  for (std::size_t i = before; i < fake_->calls().size(); ++i) EXPECT_NE(fake_->calls()[i].method, "CreateRunner");
}

TEST_F(FamilyTest, RunnerStopResolvesBeforeDeletingAndSendsGraceAndForce) {
  local()
      .on("ListRunners", runners_response({runner(kRunner, kBox), runner(kOtherRunner, kOther)}))
      .on("GetRunner", holding_runner<v1::GetRunnerResponse>(runner(kRunner, kBox)))
      .on("DeleteRunner", holding_runner<v1::DeleteRunnerResponse>(runner(kRunner, kBox, 4, 0)));
  auto stopped = family::runner_stop(connector(), none, std::nullopt, "7A", 0, false);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->phase, 4);
  EXPECT_FALSE(stopped->process_id);
  const auto& zero = sent<v1::DeleteRunnerRequest>(fake_->calls().back());
  EXPECT_EQ(zero.runner().runner_id(), kRunner);
  ASSERT_TRUE(zero.has_grace_period());
  EXPECT_EQ(zero.grace_period().seconds(), 0);
  EXPECT_FALSE(zero.force());

  ASSERT_TRUE(family::runner_stop(connector(), none, std::nullopt, "7a", std::nullopt, true));
  const auto& forced = sent<v1::DeleteRunnerRequest>(fake_->calls().back());
  EXPECT_FALSE(forced.has_grace_period());
  EXPECT_TRUE(forced.force());

  EXPECT_EQ(family::runner_stop(connector(), none, std::nullopt, "7a", 18446744073709551615ull, false).error(),
            "duration exceeds the protocol range");
  EXPECT_EQ(fake_->calls().back().method, "GetRunner");
  EXPECT_EQ(family::runner_get(connector(), RootSelection{"other", std::nullopt, std::nullopt}, std::nullopt, "7a")
                .error(),
            "Runner is not owned by selected Device \"" + kOther + "\"");
  EXPECT_EQ(family::runner_get(connector(), none, std::nullopt, "g").error(),
            "Runner selector must be a non-empty hexadecimal ID prefix");

  auto mine = family::runner_list(connector(), RootSelection{"box", std::nullopt, std::nullopt}, std::nullopt);
  ASSERT_TRUE(mine) << mine.error();
  ASSERT_EQ(mine.value()->size(), 1u);
  EXPECT_EQ(mine.value()->front().runner_id, kRunner);
  EXPECT_EQ(mine.value()->front().process_id, 42u);
}

TEST_F(FamilyTest, RunnerClassesAskForTheSelectedDevice) {
  v1::ListRunnerClassesResponse classes;
  auto* listed = classes.add_runner_classes();
  listed->mutable_ref()->set_runner_class("kiv.core.local");
  listed->set_display_name("Local");
  listed->set_available(true);
  listed->add_supported_lifecycles(v1::RUNNER_LIFECYCLE_EPHEMERAL);
  listed->add_supported_lifecycles(v1::RUNNER_LIFECYCLE_UNLESS_SHUTDOWN);
  local().on("ListRunnerClasses", classes);
  auto all = family::runner_classes(connector(), RootSelection{"box", std::nullopt, std::nullopt}, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(sent<v1::ListRunnerClassesRequest>(fake_->calls().back()).device().device_id(), kBox);
  ASSERT_EQ(all.value()->size(), 1u);
  EXPECT_FALSE(all.value()->front().device_id);
  EXPECT_EQ(all.value()->front().supported_lifecycles, (std::vector<int>{1, 3}));
  ASSERT_TRUE(family::runner_classes(connector(), none, std::nullopt));
  EXPECT_FALSE(sent<v1::ListRunnerClassesRequest>(fake_->calls().back()).has_device());
}

TEST_F(FamilyTest, EveryCallAfterTheSelectionHasItsDeadline) {
  local()
      .on("ListRuns", runs_response({run(kRun, 2, {kBox})}))
      .on("GetRun", holding_run<v1::GetRunResponse>(run(kRun, 2, {kBox})))
      .on("SetPairedDeviceEnabled", v1::SetPairedDeviceEnabledResponse())
      .on("UnpairDevice", v1::UnpairDeviceResponse());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(family::run_get(connector(), none, std::nullopt, "0a"));
  ASSERT_TRUE(family::trust(connector(), none, kiv::network::TrustAction::unpair, "L"));
  ASSERT_TRUE(family::pair_set_enabled(connector(), none, std::nullopt, " L ", false));
  // The selection's own calls too.
  ASSERT_TRUE(family::run_list(connector(), RootSelection{"box", std::nullopt, std::nullopt}, std::nullopt));
  for (const auto& call : fake_->calls()) {
    ASSERT_TRUE(call.deadline) << call.method;
    EXPECT_GE(*call.deadline, start + family::kCallTime) << call.method;
    EXPECT_LE(*call.deadline, std::chrono::steady_clock::now() + family::kCallTime) << call.method;
  }
  EXPECT_EQ(methods(), (std::vector<std::string>{"ListRuns", "GetRun", "UnpairDevice", "SetPairedDeviceEnabled",
                                                 "ListDevices", "ListDevices", "ListRuns"}));
  EXPECT_EQ(sent<v1::SetPairedDeviceEnabledRequest>(fake_->calls()[3]).device_selector(), "L");
  EXPECT_FALSE(sent<v1::SetPairedDeviceEnabledRequest>(fake_->calls()[3]).enabled());
}

TEST_F(FamilyTest, PairingFailuresAreChosenByTheStatus) {
  local()
      .fail("CreatePairingToken", kiv::error::code::Unimplemented, "no store")
      .fail("UnpairDevice", kiv::error::code::NotFound, "nosuch")
      .fail("SetPairedDeviceEnabled", kiv::error::code::PermissionDenied, "reserved");
  EXPECT_EQ(family::pair_create_token(connector(), none, std::nullopt, std::nullopt).error().rfind(
                "pairing is not configured: CreatePairingToken failed: ", 0),
            0u);
  EXPECT_EQ(family::pair_create_token(connector(), none, std::nullopt, 9223372036854775808ull).error(),
            "pairing token lifetime exceeds the supported range");
  EXPECT_EQ(family::trust(connector(), none, kiv::network::TrustAction::unpair, "nosuch").error().rfind(
                "paired Device was not found: UnpairDevice failed: ", 0),
            0u);
  EXPECT_EQ(family::trust(connector(), none, kiv::network::TrustAction::disable, "L").error().rfind(
                "pairing request is unauthorized: SetPairedDeviceEnabled failed: ", 0),
            0u);
  EXPECT_EQ(family::trust(connector(), none, kiv::network::TrustAction::enable, "  ").error(),
            "paired Device selector must not be empty");
}

}  // namespace
}  // namespace kiv::testing
