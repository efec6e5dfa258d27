#include <gtest/gtest.h>

#include <limits>

#include "client_env.hpp"
#include "kiv/devices.hpp"
#include "kiv/runners.hpp"
#include "kiv/runs.hpp"

namespace kiv::testing {
namespace {

using kiv::client::Client;

const std::string kBox = hex_id('b');
const std::string kOther = hex_id('e');

class FacadeTest : public ClientEnv {
 protected:
  Client client() {
    auto found = Client::discover(connector(), std::nullopt);
    EXPECT_TRUE(found && found.value());
    return std::move(*found.value());
  }
  template <typename M>
  const M& request(std::size_t index) {
    calls_ = fake_->calls();
    return dynamic_cast<const M&>(*calls_.at(index).request);
  }
  std::vector<Call> calls_;
};

TEST(DeviceRecordTest, Conversion) {
  v1::Device message = device_without_ref("n");
  EXPECT_EQ(kiv::devices::Device::try_from(message).error().to_string(), "Device response omitted its canonical ID");
  message.mutable_ref();
  EXPECT_EQ(kiv::devices::Device::try_from(message).error().to_string(), "Device ID must be exactly 64 hexadecimal characters");
  for (int platform : {4, -1}) {
    v1::Device odd = device(std::string(64, 'A'), "");
    odd.set_platform(static_cast<v1::DevicePlatform>(platform));
    auto converted = kiv::devices::Device::try_from(odd);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->platform, 0);
    EXPECT_EQ(converted->id.str(), std::string(64, 'a'));
  }
  auto box = kiv::devices::Device::try_from(device(kBox, "box"));
  EXPECT_TRUE(box->validate_selection(std::nullopt));
  auto upper = kiv::resource::DeviceId::from_str(kBox).value();
  EXPECT_TRUE(box->validate_selection(upper));
  EXPECT_EQ(box->validate_selection(kiv::resource::DeviceId::from_str(kOther).value()).error().to_string(),
            "Device \"" + kBox + "\" conflicts with selected Device \"" + kOther + "\"");
}

TEST_F(FacadeTest, DevicesListAndGet) {
  local().on("ListDevices", devices_response({device(kBox, "box"), device(kOther, "box")}));
  auto ambiguous = client().devices().get(kiv::resource::DeviceSelector::by_name("box"));
  EXPECT_EQ(ambiguous.error().to_string(), "Device selector is ambiguous; candidate IDs: " + kBox + ", " + kOther);
  EXPECT_EQ(client().devices().get({"ff", std::nullopt}).error().to_string(), "Device selector matched no Device");
  EXPECT_EQ(client().devices().get({"eee", std::nullopt})->id.str(), kOther);
  local().answers.clear();
  local().on("ListDevices", devices_response({device(kBox, "box"), device("bad", "x")}));
  EXPECT_EQ(client().devices().get({"bb", std::nullopt}).error().to_string(), "Device ID must be exactly 64 hexadecimal characters");
}

TEST(RunRecordTest, Conversion) {
  v1::Run message = run("x", 2, {"bad"});
  message.clear_ref();
  EXPECT_EQ(kiv::runs::Run::try_from(message).error().to_string(), "Run response omitted its canonical ID");
  EXPECT_EQ(kiv::runs::Run::try_from(run(hex_id('a', 31), 2)).error().to_string(), "Run ID must be exactly 32 hexadecimal characters");
  EXPECT_EQ(kiv::runs::Run::try_from(run(hex_id('a', 32), 2, {kBox, ""})).error().to_string(),
            "Device ID must be exactly 64 hexadecimal characters");
  for (int phase : {6, -1}) EXPECT_EQ(kiv::runs::Run::try_from(run(hex_id('A', 32), phase))->phase, 0);
  auto converted = kiv::runs::Run::try_from(run(hex_id('A', 32), 2, {std::string(64, 'B')}));
  EXPECT_EQ(converted->id.str(), hex_id('a', 32));
  EXPECT_EQ(converted->device_ids.front().str(), kBox);
  EXPECT_FALSE(converted->completed_at);
  EXPECT_EQ(converted->validate_device(kiv::resource::DeviceId::from_str(kOther).value()).error().to_string(),
            "Run \"" + hex_id('a', 32) + "\" does not include selected Device \"" + kOther + "\"");
  EXPECT_EQ(converted->validate_selection(kiv::resource::RunId::from_str(hex_id('c', 32)).value()).error().to_string(),
            "Run \"" + hex_id('a', 32) + "\" conflicts with selected Run \"" + hex_id('c', 32) + "\"");
}

TEST_F(FacadeTest, RunsResolveStopAndCreate) {
  const std::string first = "0a" + hex_id('1', 30);
  const std::string second = "0a" + hex_id('2', 30);
  v1::StopRunResponse stopped;
  *stopped.mutable_run() = run(first, 5);
  v1::CreateRunResponse created;
  *created.mutable_run() = run(second, 2);
  local().on("ListRuns", runs_response({run(first, 2), run(second, 2)})).on("StopRun", stopped).on("CreateRun", created);
  auto runs = client().runs();
  EXPECT_EQ(runs.get({"0a"}).error().to_string(), "ambiguous Run ID prefix \"0a\"; provide more characters");
  EXPECT_EQ(runs.get({"ff"}).error().to_string(), "unknown Run ID \"ff\"");
  EXPECT_EQ(kiv::runs::resolve({"0a"}, {}).error().to_string(), "unknown Run ID \"0a\"");
  const std::pair<kiv::runs::StopOutcome, int> outcomes[] = {
      {kiv::runs::StopOutcome::Canceled, 3}, {kiv::runs::StopOutcome::Succeeded, 1}, {kiv::runs::StopOutcome::Failed, 2}};
  for (const auto& [outcome, number] : outcomes) {
    ASSERT_TRUE(runs.stop({"0a1"}, outcome));
    const auto& sent = request<v1::StopRunRequest>(fake_->calls().size() - 1);
    EXPECT_EQ(sent.outcome(), number);
    EXPECT_EQ(sent.run().run_id(), first);
  }
  ASSERT_TRUE(runs.create({}, {}));
  EXPECT_EQ(request<v1::CreateRunRequest>(fake_->calls().size() - 1).devices_size(), 0);
  ASSERT_TRUE(runs.create({kiv::resource::DeviceId::from_str(kOther).value(), kiv::resource::DeviceId::from_str(kBox).value()},
                          {{"k", "v"}}));
  const auto& sent = request<v1::CreateRunRequest>(fake_->calls().size() - 1);
  ASSERT_EQ(sent.devices_size(), 2);
  EXPECT_EQ(sent.devices(0).device_id(), kOther);
  EXPECT_EQ(sent.devices(1).device_id(), kBox);
  EXPECT_EQ(sent.labels().at("k"), "v");
}

v1::Runner runner_message(const std::string& id, const std::string& device_id, int lifecycle = 1) {
  v1::Runner message;
  message.mutable_ref()->set_runner_id(id);
  message.mutable_device()->set_device_id(device_id);
  message.mutable_runner_class()->set_runner_class("kiv.core.local");
  message.set_lifecycle(static_cast<v1::RunnerLifecycle>(lifecycle));
  return message;
}

TEST(RunnerRecordTest, Conversion) {
  EXPECT_EQ(kiv::runners::Runner::try_from(runner_message(kBox, kBox, 0)).error().to_string(),
            "Runner response omitted Runner lifecycle");
  EXPECT_EQ(kiv::runners::Runner::try_from(runner_message(hex_id('a', 63), kBox)).error().to_string(),
            "Runner ID must be exactly 64 hexadecimal characters");
  v1::Runner message = runner_message(std::string(64, 'A'), kBox);
  message.mutable_idle_timeout()->set_seconds(-5);
  message.mutable_idle_timeout()->set_nanos(1'500'000'000);
  auto converted = kiv::runners::Runner::try_from(message);
  ASSERT_TRUE(converted) << converted.error().to_string();
  EXPECT_EQ(converted->id.str(), hex_id('a'));
  EXPECT_EQ(converted->idle_timeout, (kiv::runners::Duration{1, 500'000'000}));
  EXPECT_FALSE(converted->process_id);
  message.clear_device();
  EXPECT_EQ(kiv::runners::Runner::try_from(message).error().to_string(), "Runner response omitted Device");

  v1::RunnerClass runner_class;
  EXPECT_EQ(kiv::runners::RunnerClass::try_from(runner_class).error().to_string(), "Runner response omitted RunnerClass ID");
  runner_class.mutable_ref()->set_runner_class("kiv.core.local");
  for (int lifecycle : {0, 3, 7, 1}) runner_class.add_supported_lifecycles(static_cast<v1::RunnerLifecycle>(lifecycle));
  auto classes = kiv::runners::RunnerClass::try_from(runner_class);
  ASSERT_TRUE(classes);
  EXPECT_EQ(classes->supported_lifecycles,
            (std::vector<kiv::runners::RunnerLifecycle>{kiv::runners::RunnerLifecycle::UnlessShutdown,
                                                        kiv::runners::RunnerLifecycle::Ephemeral}));
  EXPECT_FALSE(classes->device_id);
  EXPECT_EQ(kiv::runners::duration_to_proto({std::uint64_t{1} << 63, 0}).error().to_string(), "duration exceeds the protocol range");
}

TEST_F(FacadeTest, RunnersCallsInOrder) {
  const std::string mine = "0a" + hex_id('1', 62);
  const std::string twin = "0a" + hex_id('2', 62);
  v1::ListRunnersResponse listed;
  *listed.add_runners() = runner_message(mine, kOther);
  *listed.add_runners() = runner_message(twin, kBox);
  v1::GetRunnerResponse got;
  *got.mutable_runner() = runner_message(mine, kOther);
  local().on("ListRunners", listed).on("GetRunner", got);
  auto runners = client().runners();
  const auto box = kiv::resource::DeviceId::from_str(kBox).value();

  EXPECT_EQ(runners.get({"0a"}, std::nullopt).error().to_string(), "ambiguous Runner ID prefix \"0a\"; provide more characters");
  EXPECT_EQ(fake_->call_names(), std::vector<std::string>{kLocal + " ListRunners"});
  EXPECT_EQ(runners.get({"0a1"}, box).error().to_string(), "Runner is not owned by selected Device \"" + kBox + "\"");
  EXPECT_EQ(fake_->call_names().back(), kLocal + " GetRunner");
  EXPECT_EQ(runners.stop({"ff"}, std::nullopt, std::nullopt, false).error().to_string(), "unknown Runner ID \"ff\"");
  EXPECT_EQ(fake_->call_names().back(), kLocal + " ListRunners");
  const std::size_t before = fake_->calls().size();
  kiv::runners::CreateRunner create{std::nullopt, kiv::resource::RunnerClassId::from_str("kiv.core.local").value(), {},
                                    kiv::runners::RunnerLifecycle::UnlessIdle, kiv::runners::Duration{std::uint64_t{1} << 63, 0}};
  EXPECT_EQ(runners.create(create).error().to_string(), "duration exceeds the protocol range");
  EXPECT_EQ(fake_->calls().size(), before);
}

}  // namespace
}  // namespace kiv::testing
