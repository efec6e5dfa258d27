#include <gtest/gtest.h>

#include <chrono>

#include "client_env.hpp"
#include "kiv/api/driver/v1/display.pb.h"
#include "kiv/run_client.hpp"
#include "kiv/selection.hpp"

namespace kiv::testing {
namespace {

using kiv::client::Client;
using kiv::client::RunOptions;
using kiv::client::RunTarget;
using kiv::context::KivContext;
using kiv::resource::DeviceSelector;

const std::string kBox = hex_id('b');
const std::string kOther = hex_id('e');
const std::string kRun = "0a" + hex_id('1', 30);

std::string message_of(const kiv::client::PlacementResult<v1::Device>& result) {
  return result ? "<" + result->name() + ">" : result.error().to_string();
}

TEST(SelectDeviceTest, Table) {
  const std::vector<v1::Device> devices = {device(kBox, "box", true), device(kOther, "twin"), device_without_ref("twin"),
                                           device("bbff" + hex_id('0', 60), "solo")};
  struct Case {
    DeviceSelector selector;
    std::optional<std::vector<std::string>> run_ids;
    std::string expected;
  };
  const Case cases[] = {
      {{}, std::nullopt, "<box>"},
      {{}, std::vector<std::string>{kBox, kOther}, "Device selection is ambiguous"},
      {{"ff", std::nullopt}, std::nullopt, "unknown or Run-ineligible Device ID \"ff\""},
      {{"bb", std::nullopt}, std::nullopt, "Device ID prefix \"bb\" is ambiguous"},
      {{"bb", std::nullopt}, std::vector<std::string>{kBox}, "<box>"},
      {{std::nullopt, "nope"}, std::nullopt, "unknown or Run-ineligible Device name \"nope\""},
      {{std::nullopt, "twin"}, std::nullopt, "Device name \"twin\" is ambiguous; candidate IDs: " + kOther + ", <missing>"},
      {{"eee", "solo"}, std::nullopt, "Device name and ID select different Devices (\"bbff" + hex_id('0', 60) + "\" and \"" + kOther + "\")"},
      {{"bbf", "solo"}, std::nullopt, "<solo>"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(kiv::client::select_device(devices, c.selector, c.run_ids)), c.expected);

  const std::vector<v1::Device> no_local = {device(kBox, "box")};
  EXPECT_EQ(kiv::client::select_default_device(no_local, std::nullopt).error().to_string(),
            "the selected daemon exposes no eligible implicit local Device");
  const std::vector<v1::Device> two_local = {device(kBox, "a", true), device(kOther, "b", true)};
  EXPECT_EQ(kiv::client::select_default_device(two_local, std::nullopt).error().to_string(),
            "the selected daemon exposes more than one eligible implicit local Device");
  EXPECT_FALSE(kiv::client::select_default_device(two_local, std::vector<std::string>{kBox, kOther}).value());
  EXPECT_EQ(kiv::client::select_default_device(no_local, std::vector<std::string>{kBox}).value()->name(), "box");
}

TEST(PlacementHelpersTest, RunIdsAndDeviceRefs) {
  const std::vector<v1::Run> runs = {run("0a11", 2), run("0A22", 2), run("ff", 2)};
  EXPECT_EQ(kiv::client::resolve_run_id({"0a"}, runs).error().to_string(), "Run ID prefix \"0a\" is ambiguous");
  EXPECT_EQ(kiv::client::resolve_run_id({"0a2"}, runs).value(), "0A22");
  EXPECT_EQ(kiv::client::resolve_run_id({"1"}, runs).error().to_string(), "unknown Run ID \"1\"");
  EXPECT_EQ(kiv::client::required_device_ref(device(" ab ", "x")).value(), " ab ");
  EXPECT_EQ(kiv::client::required_device_ref(device("  ", "x")).error().to_string(), "selected Device omitted its canonical ref");
  EXPECT_EQ(kiv::client::required_device_ref(device_without_ref("x")).error().to_string(),
            "selected Device omitted its canonical ref");
}

class PlacementTest : public ClientEnv {
 protected:
  void SetUp() override {
    ClientEnv::SetUp();
    v1::CreateRunResponse created;
    *created.mutable_run() = run(kRun, 2, {kBox});
    local().on("ListDevices", devices_response({device(kBox, "box", true), device(kOther, "other")})).on("CreateRun", created);
  }
};

TEST_F(PlacementTest, CreatesARunOnTheNamedDevice) {
  KivContext context;
  context.device_name = "box";
  auto client = Client::from_context(connector(), context);
  ASSERT_TRUE(client) << client.error().to_string();
  auto placed = client->run(RunOptions{});
  ASSERT_TRUE(placed) << placed.error().to_string();
  EXPECT_EQ(fake_->call_names(),
            (std::vector<std::string>{kLocal + " ListDevices", kLocal + " ListDevices", kLocal + " CreateRun"}));
  const auto& request = dynamic_cast<const v1::CreateRunRequest&>(*fake_->calls().back().request);
  ASSERT_EQ(request.devices_size(), 1);
  EXPECT_EQ(request.devices(0).device_id(), kBox);
  EXPECT_TRUE(request.labels().empty());
  auto runner = placed->runner();
  ASSERT_TRUE(runner) << runner.error().to_string();
  EXPECT_EQ(runner.value()->route().runner_class, "kiv.core.local");
  EXPECT_EQ(runner.value()->route().device_id, kBox);
  EXPECT_EQ(runner.value()->route().run_id, kRun);
}

TEST_F(PlacementTest, ThePlacedRouteListsDisplays) {
  kiv::api::driver::v1::ListDisplaysResponse displays;
  auto* shown = displays.add_displays();
  shown->set_display_id("1");
  shown->set_primary(true);
  shown->mutable_frame()->set_width(1280);
  shown->mutable_frame()->set_height(800);
  local().on("ListDisplays", displays).fail("ListDisplays", kiv::error::code::Internal, "boom");
  KivContext context;
  context.device_name = "box";
  auto runner = Client::from_context(connector(), context).value().run(RunOptions{}).value().runner().value();
  auto listed = runner->list_displays();
  ASSERT_TRUE(listed) << listed.error().to_string();
  ASSERT_EQ(listed->displays.size(), 1u);
  EXPECT_EQ(listed->displays[0].frame.size.width, 1280);
  EXPECT_EQ(fake_->call_names().back(), kLocal + " ListDisplays");
  EXPECT_EQ(runner->list_displays().error().to_string(), "Runner capability RPC failed: " + kiv::error::GrpcStatus(kiv::error::code::Internal, "boom").to_string());
}

TEST_F(PlacementTest, ReusesOnlyARunningRun) {
  local().on("ListRuns", runs_response({run(kRun, 2, {kBox, kOther}), run("0b" + hex_id('2', 30), 3, {kBox})}));
  local().on("GetRun", [] {
    v1::GetRunResponse response;
    *response.mutable_run() = run(kRun, 2, {kBox, kOther});
    return response;
  }());
  KivContext context;
  context.daemon_endpoint = kLocal;
  context.run_id = "0-A";
  auto client = Client::from_context(connector(), context);
  ASSERT_TRUE(client);
  auto placed = client->run(RunOptions{});
  ASSERT_TRUE(placed) << placed.error().to_string();
  EXPECT_EQ(fake_->call_names(), (std::vector<std::string>{kLocal + " ListDevices", kLocal + " ListRuns", kLocal + " GetRun"}));
  EXPECT_FALSE(placed->device_message);
  EXPECT_EQ(placed->run_devices.size(), 2u);
  EXPECT_FALSE(placed->runner().value()->route().device_id);

  // A whole ID is asked for without listing every Run.
  context.run_id = kRun;
  auto whole = Client::from_context(connector(), context).value().run(RunOptions{});
  ASSERT_TRUE(whole) << whole.error().to_string();
  auto calls = fake_->call_names();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{kLocal + " ListDevices", kLocal + " GetRun"}));
  context.run_id = "0-A";

  auto fresh = client->run(RunOptions{{std::nullopt, "box"}, RunTarget::fresh(), {}, std::nullopt});
  ASSERT_TRUE(fresh) << fresh.error().to_string();
  EXPECT_EQ(fake_->call_names().back(), kLocal + " CreateRun");

  // A Run that cannot take work says how it ended, and when.
  const std::string ended_id = "0b" + hex_id('2', 30);
  struct Ended {
    int phase;
    std::optional<std::int64_t> seconds_ago;
    std::string detail;
  };
  const std::vector<Ended> ended = {
      {1, std::nullopt, "is pending, not yet running"},
      {3, std::nullopt, "ended as succeeded"},
      {4, 300, "ended as failed 5 min ago (it was stopped as failed, or its lease passed unused)"},
      {5, 3 * 3600 + 10, "ended as canceled 3 h ago"},
      {4, std::nullopt, "ended as failed (it was stopped as failed, or its lease passed unused)"},
  };
  for (const auto& e : ended) {
    v1::GetRunResponse response;
    *response.mutable_run() = run(ended_id, e.phase, {kBox});
    if (e.seconds_ago) {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      response.mutable_run()->mutable_completed_at()->set_seconds(now - *e.seconds_ago);
    }
    local().answers["GetRun"].clear();
    local().on("GetRun", response);
    auto stopped = client->run(RunOptions{{}, RunTarget::existing("0b"), {}, std::nullopt});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().to_string(),
              "Runner placement requires a running Run: Run \"" + ended_id + "\" " + e.detail);
  }
  EXPECT_EQ(client->run(RunOptions{{}, RunTarget::existing(""), {}, std::nullopt}).error().to_string(), "Run ID prefix \"\" is ambiguous");

  context.run_id = "zz";
  kiv::client::Client bad(connector(), client->grpc_client(), context);
  EXPECT_EQ(bad.run(RunOptions{}).error().to_string(), "Run selector must be a non-empty hexadecimal ID prefix");
}

class SelectionTest : public PlacementTest {};

TEST_F(SelectionTest, RootFlagsResolveOnTheDaemon) {
  const std::string one_device_run = "0c" + hex_id('3', 30);
  local().on("ListRuns", runs_response({run(one_device_run, 2, {kOther})}));
  local().on("GetRun", [&] {
    v1::GetRunResponse response;
    *response.mutable_run() = run(one_device_run, 2, {kOther});
    return response;
  }());
  kiv::selection::RootSelection different{"box", kOther, std::nullopt};
  auto failed = Client::selected(connector(), different, kLocal);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "--device and --device-id select different Devices (\"" + kBox + "\" and \"" + kOther + "\")");

  auto by_run = Client::selected(connector(), {std::nullopt, std::nullopt, "0c"}, std::nullopt);
  ASSERT_TRUE(by_run) << by_run.error().to_string();
  EXPECT_EQ(by_run.value()->second.device->id.str(), kOther);
  EXPECT_EQ(by_run.value()->second.run->id.str(), one_device_run);

  auto excluded = Client::selected(connector(), {std::nullopt, kBox, "0c"}, std::nullopt);
  ASSERT_FALSE(excluded);
  EXPECT_EQ(excluded.error().to_string(),
            "Run \"" + one_device_run + "\" does not include selected Device \"" + kBox + "\"");

  std::filesystem::remove(dir_ / "api-server.json");
  auto nothing = Client::selected(connector(), {}, std::nullopt);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing.value());
}

}  // namespace
}  // namespace kiv::testing
