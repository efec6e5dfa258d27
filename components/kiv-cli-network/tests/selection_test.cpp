// Selection, implicit Runs, the devices listing and the Runner route over the
// client library's scripted connector.
#include <gtest/gtest.h>

#include "client_env.hpp"
#include "kiv/api/driver/v1/display.pb.h"
#include "kiv/cli_network/call_time.hpp"
#include "kiv/cli_network/devices/devices.hpp"
#include "kiv/cli_network/plugin/selected_context.hpp"
#include "kiv/cli_network/routed_steps.hpp"
#include "kiv/cli_network/runner/route.hpp"
#include "kiv/cli_network/selection_records.hpp"

namespace kiv::testing {
namespace {

using kiv::cli_network::plugin::ResolvedExecutionContext;
using kiv::network::RouteFailure;
using kiv::selection::RootSelection;

const std::string kBox = "0a1b" + hex_id('c', 60);
const std::string kOther = hex_id('e');
const std::string kRun = "0a" + hex_id('1', 30);
const std::string kRunning = "0b" + hex_id('2', 30);
const std::string kStopped = "0c" + hex_id('3', 30);

v1::CreateRunResponse created(const std::string& id, const std::string& device_id) {
  v1::CreateRunResponse out;
  *out.mutable_run() = run(id, 2, {device_id});
  return out;
}

v1::GetRunResponse got(const v1::Run& message) {
  v1::GetRunResponse out;
  *out.mutable_run() = message;
  return out;
}

v1::StopRunResponse stopped(const std::string& id, int phase) {
  v1::StopRunResponse out;
  *out.mutable_run() = run(id, phase, {kBox});
  return out;
}

class SelectionTest : public ClientEnv {
 protected:
  void SetUp() override {
    ClientEnv::SetUp();
    local()
        .on("ListDevices", devices_response({device(kBox, "box", true), device(kOther, "")}))
        .on("CreateRun", created(kRun, kBox));
  }
  int outcome_of_last_stop() const {
    return dynamic_cast<const v1::StopRunRequest&>(*fake_->calls().back().request).outcome();
  }
};

TEST_F(SelectionTest, DeviceSelectionCreatesAnImplicitRunAndFinishStopsIt) {
  kiv::context::KivContext base;
  base.invocation_id = "invocation_x";
  auto resolved = kiv::cli_network::plugin::resolve_selected_context(connector(), base, RootSelection{std::nullopt, "0A-1b", std::nullopt});
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(fake_->call_names(), (std::vector<std::string>{kLocal + " ListDevices", kLocal + " ListDevices", kLocal + " CreateRun"}));
  const auto& request = dynamic_cast<const v1::CreateRunRequest&>(*fake_->calls().back().request);
  ASSERT_EQ(request.devices_size(), 1);
  EXPECT_EQ(request.devices(0).device_id(), kBox);
  EXPECT_TRUE(request.labels().empty());
  EXPECT_EQ(resolved->context.device_id, kBox);
  EXPECT_EQ(resolved->context.device_name, "box");
  EXPECT_EQ(resolved->context.run_id, kRun);
  EXPECT_EQ(resolved->context.daemon_endpoint, kLocal);
  EXPECT_EQ(resolved->context.invocation_id, "invocation_x");
  EXPECT_EQ(resolved->implicit_run_id, kRun);
  EXPECT_EQ(resolved->context.to_json(), R"({"device_id":")" + kBox + R"(","device_name":"box","run_id":")" + kRun +
                                              R"(","daemon_endpoint":")" + kLocal + R"(","invocation_id":"invocation_x"})");

  local().on("ListRuns", runs_response({run(kRun, 2, {kBox})})).on("StopRun", stopped(kRun, 3));
  ASSERT_TRUE(kiv::cli_network::plugin::finish(connector(), *resolved, true));
  EXPECT_EQ(fake_->call_names().back(), kLocal + " StopRun");
  EXPECT_EQ(outcome_of_last_stop(), 1);
  ASSERT_TRUE(kiv::cli_network::plugin::finish(connector(), *resolved, false));
  EXPECT_EQ(outcome_of_last_stop(), 2);

  local().answers["StopRun"].clear();
  local().fail("StopRun", kiv::error::code::Unavailable);
  auto failed = kiv::cli_network::plugin::finish(connector(), *resolved, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to stop the implicit Run: StopRun failed: " +
                                kiv::error::GrpcStatus(kiv::error::code::Unavailable, "").to_string());

  // Refused because the Run had ended meanwhile with another outcome: said so.
  local().answers["StopRun"].clear();
  local().fail("StopRun", kiv::error::code::InvalidArgument);
  local().on("GetRun", got(run(kRun, 4, {kBox})));
  auto ended = kiv::cli_network::plugin::finish(connector(), *resolved, true);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "the implicit Run " + kRun + " had already ended (failed)");
}

TEST_F(SelectionTest, ANamedRunIsReusedAndNeverStopped) {
  local()
      .on("ListRuns", runs_response({run(kRunning, 2, {kBox}), run(kStopped, 3, {kBox})}))
      .on("GetRun", got(run(kRunning, 2, {kBox})));
  auto resolved = kiv::cli_network::plugin::resolve_selected_context(connector(), {}, RootSelection{std::nullopt, std::nullopt, " 0B-2 "});
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->context.run_id, kRunning);
  EXPECT_FALSE(resolved->implicit_run_id);
  EXPECT_EQ(resolved->context.device_id, kBox);
  for (const auto& name : fake_->call_names()) EXPECT_EQ(name.find("CreateRun"), std::string::npos);
  const auto calls = fake_->calls().size();
  ASSERT_TRUE(kiv::cli_network::plugin::finish(connector(), *resolved, false));
  EXPECT_EQ(fake_->calls().size(), calls);

  local().answers["GetRun"].clear();
  local().on("GetRun", got(run(kStopped, 3, {kBox})));
  auto refused = kiv::cli_network::plugin::resolve_selected_context(connector(), {}, RootSelection{std::nullopt, std::nullopt, "0c"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Runner placement requires a running Run: Run \"" + kStopped + "\" ended as succeeded");
}

TEST_F(SelectionTest, ResolutionErrorsAreTheLibrarysTexts) {
  const std::pair<RootSelection, std::string> cases[] = {
      {{std::nullopt, std::nullopt, "zz"}, "Run selector must be a non-empty hexadecimal ID prefix"},
      {{std::nullopt, "zz", std::nullopt}, "Device selector must be a non-empty hexadecimal ID prefix"},
      {{"nosuch", std::nullopt, std::nullopt},
       "Device selection does not match the local daemon or a paired Device profile: the local daemon at " + kLocal +
           " has Devices \"box\" (0a1bcccccccc), \"\" (eeeeeeeeeeee); no paired Device profile is saved in " +
           (dir_ / "device-profiles.json").string()},
  };
  for (const auto& [selection, text] : cases) {
    auto resolved = kiv::cli_network::plugin::resolve_selected_context(connector(), {}, selection);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), text);
  }
  for (const auto& name : fake_->call_names()) EXPECT_EQ(name.find("CreateRun"), std::string::npos);
}

TEST_F(SelectionTest, TheRouteReachesTheRunnersDisplays) {
  kiv::network::SelectionContext context;
  context.daemon_endpoint = kLocal;
  context.device_id = kBox;
  context.run_id = kRunning;
  local().on("ListRuns", runs_response({run(kRunning, 2, {kBox})})).on("GetRun", got(run(kRunning, 2, {kBox})));
  kiv::api::driver::v1::ListDisplaysResponse displays;
  auto* shown = displays.add_displays();
  shown->set_display_id("1");
  shown->mutable_frame()->set_width(1280);
  shown->mutable_frame()->set_height(800);
  local().on("ListDisplays", displays);
  auto runner = kiv::cli_network::runner::open_runner_route(connector(), context, "display.list");
  ASSERT_TRUE(runner) << runner.error().text;
  auto listed = runner.value()->list_displays();
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->displays.at(0).frame.size.height, 800);
  // The Run's whole ID is asked for, not looked for in a list of every Run.
  EXPECT_EQ(fake_->call_names(), (std::vector<std::string>{kLocal + " ListDevices", kLocal + " GetRun",
                                                           kLocal + " ListDisplays"}));

  local().answers["GetRun"].clear();
  local().on("GetRun", got(run(kRunning, 3, {kBox})));
  auto stopped_run = kiv::cli_network::runner::open_runner_route(connector(), context, "display.list");
  ASSERT_FALSE(stopped_run);
  EXPECT_EQ(stopped_run.error().step, RouteFailure::Step::run);
  EXPECT_EQ(stopped_run.error().text, "Runner placement requires a running Run: Run \"" + kRunning + "\" ended as succeeded");

  context.daemon_endpoint = "unix:///gone.sock";
  auto unreachable = kiv::cli_network::runner::open_runner_route(connector(), context, "display.list");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().step, RouteFailure::Step::connect);
  EXPECT_TRUE(unreachable.error().text.starts_with("failed to connect to KIV API server: ")) << unreachable.error().text;
}

TEST_F(SelectionTest, ListingJoinsTheDaemonAndTheProfiles) {
  paired("a-dead", hex_id('d'), "dead", "http://127.0.0.1:1").refuse = "transport error: refused";
  paired("b-box", kBox, "saved-box", "http://127.0.0.1:2");
  auto listing = kiv::cli_network::devices::list(connector(), {}, std::nullopt);
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_FALSE(listing->warning);
  ASSERT_EQ(listing->devices.size(), 2u);
  EXPECT_EQ(listing->devices[0].device_id, kBox);
  EXPECT_TRUE(listing->devices[0].local);
  ASSERT_EQ(listing->observations.size(), 1u);  // b-box is the daemon's own Device
  EXPECT_EQ(listing->observations[0].profile_name, "a-dead");
  EXPECT_EQ(listing->observations[0].status, "offline");
  EXPECT_EQ(listing->observations[0].endpoint, "http://127.0.0.1:1/");
  EXPECT_FALSE(listing->observations[0].observed);

  auto by_prefix = kiv::cli_network::devices::list(connector(), {std::nullopt, "dd", std::nullopt}, std::nullopt);
  ASSERT_TRUE(by_prefix);
  EXPECT_TRUE(by_prefix->devices.empty());
  ASSERT_EQ(by_prefix->observations.size(), 1u);
  auto by_name = kiv::cli_network::devices::list(connector(), {"box", std::nullopt, std::nullopt}, std::nullopt);
  ASSERT_TRUE(by_name);
  ASSERT_EQ(by_name->devices.size(), 1u);
  EXPECT_TRUE(by_name->observations.empty());
  auto run_only = kiv::cli_network::devices::list(connector(), {std::nullopt, std::nullopt, "ff"}, std::nullopt);
  ASSERT_TRUE(run_only);
  EXPECT_EQ(run_only->devices.size(), 2u);

  fake_->daemon(kLocal).refuse = "transport error: gone";
  auto warned = kiv::cli_network::devices::list(connector(), {}, std::nullopt);
  ASSERT_TRUE(warned) << warned.error();
  // A descriptor left behind by a daemon that ended without removing it.
  EXPECT_EQ(warned->warning, "failed to connect to KIV API server: transport error: gone (endpoint " + kLocal +
                                 " from the discovery descriptor " + (dir_ / "api-server.json").string() +
                                 ", which may be stale)");
  EXPECT_EQ(warned->observations.size(), 2u);
  auto explicit_endpoint = kiv::cli_network::devices::list(connector(), {}, kLocal);
  ASSERT_FALSE(explicit_endpoint);
  EXPECT_EQ(explicit_endpoint.error(), "failed to connect to KIV API server: transport error: gone");

  // A descriptor naming something that answers, but not as a daemon.
  fake_->daemon(kLocal).refuse.reset();
  fake_->daemon(kLocal).answers.clear();
  fake_->daemon(kLocal).fail("ListDevices", kiv::error::code::Unimplemented);
  auto foreign = kiv::cli_network::devices::list(connector(), {}, std::nullopt);
  ASSERT_TRUE(foreign) << foreign.error();
  EXPECT_EQ(foreign->warning, "ListDevices failed: code: 'Operation is not implemented or not supported' (endpoint " + kLocal +
                                  " from the discovery descriptor " + (dir_ / "api-server.json").string() +
                                  ", which may be stale)");
  EXPECT_EQ(foreign->observations.size(), 2u);
  EXPECT_FALSE(kiv::cli_network::devices::list(connector(), {}, kLocal));
}

TEST_F(SelectionTest, GetFindsOneDeviceAndChecksTheSelection) {
  auto found = kiv::cli_network::devices::get(connector(), {}, "0a1", std::nullopt);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->name, "box");
  const std::pair<std::pair<RootSelection, std::string>, std::string> cases[] = {
      {{{}, "zz"}, "Device selector must be a non-empty hexadecimal ID prefix"},
      {{{}, "ff"}, "Device selector matched no Device"},
      {{{std::nullopt, "0a1b", std::nullopt}, "ee"},
       "Device \"" + kOther + "\" conflicts with selected Device \"" + kBox + "\""},
  };
  for (const auto& [input, text] : cases) {
    auto refused = kiv::cli_network::devices::get(connector(), input.first, input.second, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), text);
  }
  ::unsetenv("KIV_DISCOVERY_FILE");
  ::setenv("KIV_DISCOVERY_FILE", (dir_ / "none.json").c_str(), 1);
  auto nothing = kiv::cli_network::devices::get(connector(), {}, "0a", std::nullopt);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "no KIV daemon was discovered (no discovery descriptor " + (dir_ / "none.json").string() +
                                 "; `kiv serve` starts one)");
}

// The routed road's three steps on kept connections.
class RoutedStepsTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    steps_.emplace(fake_);
    kiv::api::driver::v1::ListDisplaysResponse displays;
    auto* shown = displays.add_displays();
    shown->set_display_id("1");
    shown->mutable_frame()->set_width(1280);
    shown->mutable_frame()->set_height(800);
    local()
        .on("ListRuns", runs_response({run(kRun, 2, {kBox})}))
        .on("GetRun", got(run(kRun, 2, {kBox})))
        .on("ListDisplays", displays)
        .on("StopRun", stopped(kRun, 3));
  }
  ResolvedExecutionContext resolved() {
    auto resolved = steps_->resolve({}, RootSelection{"box", std::nullopt, std::nullopt});
    EXPECT_TRUE(resolved) << resolved.error();
    return resolved ? *resolved : ResolvedExecutionContext{};
  }
  static kiv::network::SelectionContext record(const ResolvedExecutionContext& resolved) {
    return kiv::cli_network::to_record(resolved.context);
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& call : fake_->calls()) out.push_back(call.method);
    return out;
  }

  std::optional<kiv::cli_network::RoutedSteps> steps_;
};

TEST_F(RoutedStepsTest, TheStepsOfCommandsShareOneConnectionWithTheirCallsUnchanged) {
  for (int command = 0; command < 2; ++command) {
    auto context = resolved();
    auto runner = steps_->route(record(context), "display.list");
    ASSERT_TRUE(runner) << runner.error().text;
    auto listed = runner.value()->list_displays();
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_TRUE(steps_->finish(context, true));
  }
  // No step lists every Run.
  const std::vector<std::string> one = {"ListDevices", "ListDevices", "CreateRun", "ListDevices",
                                        "GetRun",      "ListDisplays", "StopRun"};
  std::vector<std::string> both = one;
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(methods(), both);
  EXPECT_EQ(local().connects, 1);
}

TEST_F(RoutedStepsTest, EveryDaemonCallOfTheStepsHasTheCallTime) {
  const auto start = std::chrono::steady_clock::now();
  auto context = resolved();
  ASSERT_TRUE(steps_->route(record(context), "display.list"));
  ASSERT_TRUE(steps_->finish(context, true));
  for (const auto& call : fake_->calls()) {
    ASSERT_TRUE(call.deadline) << call.method;
    EXPECT_GE(*call.deadline, start + kiv::cli_network::kCallTime) << call.method;
    EXPECT_LE(*call.deadline, std::chrono::steady_clock::now() + kiv::cli_network::kCallTime) << call.method;
  }
}

// A daemon gone after the selection, whether this side has seen its
// connection close or not: the later steps fail as they would have on
// connections of their own, with the connection's text, and a daemon back
// again is connected afresh.
TEST_F(RoutedStepsTest, ADaemonGoneBetweenStepsGivesTheConnectionsText) {
  const std::string refused = "failed to connect to KIV API server: transport error: cannot connect to " + kLocal +
                              ": Connection refused";
  for (bool noticed : {true, false}) {
    SCOPED_TRACE(noticed ? "noticed" : "not noticed yet");
    auto context = resolved();
    local().gone = true;
    local().noticed = noticed;
    auto route = steps_->route(record(context), "display.list");
    ASSERT_FALSE(route);
    EXPECT_EQ(route.error().step, RouteFailure::Step::connect);
    EXPECT_EQ(route.error().text, refused);
    auto finished = steps_->finish(context, false);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), refused);

    local().gone = false;
    const auto before = local().connects;
    ASSERT_TRUE(steps_->finish(context, false));
    EXPECT_EQ(local().connects, before + 1);
  }
}

// Only the first call on a connection handed out again can show that it was
// gone before the step; a step runs once more only then.
TEST_F(RoutedStepsTest, OnlyAnUnavailableFirstCallOnAKeptConnectionRunsAStepAgain) {
  struct Case {
    const char* name;
    bool kept;                // the connection was handed out before
    std::string failing;      // the method answered with `code`
    int code;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"kept, first call unavailable", true, "StopRun", kiv::error::code::Unavailable, {"StopRun", "StopRun"}},
      {"fresh, first call unavailable", false, "StopRun", kiv::error::code::Unavailable, {"StopRun"}},
      {"kept, first call internal", true, "StopRun", kiv::error::code::Internal, {"StopRun"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kiv::cli_network::RoutedSteps steps(fake_);
    ResolvedExecutionContext context{{}, kRun};
    context.context.daemon_endpoint = kLocal;
    if (c.kept) {
      ASSERT_TRUE(steps.finish(context, true));
    }
    const auto before = fake_->calls().size();
    local().answers[c.failing].clear();
    local().fail(c.failing, c.code);
    auto finished = steps.finish(context, true);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "failed to stop the implicit Run: " + c.failing + " failed: " +
                                    kiv::error::GrpcStatus(c.code, "").to_string());
    std::vector<std::string> made = methods();
    EXPECT_EQ(std::vector<std::string>(made.begin() + static_cast<std::ptrdiff_t>(before), made.end()), c.calls);
    local().answers[c.failing].clear();
    local().on("StopRun", stopped(kRun, 3));
  }

  // A later call of a step on a kept connection is not made again.
  kiv::cli_network::RoutedSteps steps(fake_);
  auto context = resolved();
  ASSERT_TRUE(steps.finish(context, true));
  local().answers["GetRun"].clear();
  local().fail("GetRun", kiv::error::code::Unavailable);
  const auto before = fake_->calls().size();
  EXPECT_FALSE(steps.route(record(context), "display.list"));
  std::vector<std::string> made = methods();
  EXPECT_EQ(std::vector<std::string>(made.begin() + static_cast<std::ptrdiff_t>(before), made.end()),
            (std::vector<std::string>{"ListDevices", "GetRun"}));
}

}  // namespace
}  // namespace kiv::testing
