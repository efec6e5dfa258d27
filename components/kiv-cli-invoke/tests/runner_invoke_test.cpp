// The routed executor's frame over a fake of the network module's route.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands_fixtures.hpp"
#include "keeping_store.hpp"
#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/cli_invoke/commands/display.hpp"
#include "kiv/cli_invoke/commands/scan.hpp"
#include "kiv/cli_invoke/registry.hpp"
#include "kiv/cli_invoke/runner/invoke.hpp"
#include "scripted_runner.hpp"

namespace kiv::cli_invoke::runner {
namespace {

using kiv::network::RouteFailure;
using kiv::network::SelectionContext;
using commands::testing::failure_of;
using commands::testing::fields_of;
using commands::testing::input_for;

using testing::ScriptedRoutes;
using FakeRoutes = ScriptedRoutes;

kiv::network::SelectionContext context() { return testing::selection_context(); }

using testing::parsed;

const std::vector<std::string> kOutline = {"overlay.outline", "--x", "1", "--y", "2", "--width", "30", "--height", "40"};

std::vector<std::string> outline_with(std::vector<std::string> extra) {
  std::vector<std::string> words = kOutline;
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

kiv::driver_common::Display display(double width, double height) {
  kiv::driver_common::Display out;
  out.id = "1";
  out.frame.size.width = width;
  out.frame.size.height = height;
  out.is_primary = true;
  return out;
}

TEST(RoutedInvoke, RouteStepsAndTheDisplayListing) {
  struct Case {
    const char* name;
    std::optional<RouteFailure> fail_at;
    std::optional<std::string> listing_error;
    std::string message;
  };
  const Case cases[] = {
      {"unreachable daemon", RouteFailure{RouteFailure::Step::connect, "failed to connect to KIV API server: gone"},
       std::nullopt, "failed to connect to KIV API server: gone"},
      {"no Run", RouteFailure{RouteFailure::Step::run, "Runner placement requires a running Run"}, std::nullopt,
       "resolve selected Run failed: Runner placement requires a running Run"},
      {"no local Device", RouteFailure{RouteFailure::Step::runner, "the selected daemon exposes no eligible implicit local Device"},
       std::nullopt, "route core Runner for display.list failed: the selected daemon exposes no eligible implicit local Device"},
      {"listing failed", std::nullopt, "Runner capability RPC failed: code: 'Internal error'",
       "DisplayService/ListDisplays failed: Runner capability RPC failed: code: 'Internal error'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRoutes routes;
    routes.fail_at = c.fail_at;
    if (c.listing_error) {
      routes.script.list_displays = [&]() -> kiv::network::RunnerCall<kiv::driver_common::ObservedDisplays> {
        return kiv::base::err(testing::status_error(*c.listing_error));
      };
    }
    auto outcome = invoke(context(), input_for("display.list"), routes);
    EXPECT_EQ(failure_of(outcome), (std::pair<FailureCode, std::string>{FailureCode::CommandFailed, c.message}));
    EXPECT_EQ(routes.script.calls.front(), "open display.list");
  }

  FakeRoutes routes;
  kiv::driver_common::ObservedDisplays displays;
  displays.displays = {display(1280, 800)};
  routes.script.list_displays = [&]() -> kiv::network::RunnerCall<kiv::driver_common::ObservedDisplays> { return displays; };
  auto listed = invoke(context(), input_for("display.list"), routes);
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  auto local = commands::display::list_displays_output(displays).value();
  EXPECT_EQ(listed->value, local.value);
  EXPECT_TRUE(listed->artifacts.empty());
  EXPECT_EQ(routes.script.calls, (std::vector<std::string>{"open display.list", "ListDisplays"}));
  EXPECT_EQ(routes.seen.run_id, context().run_id);
}

TEST(RoutedInvoke, ChecksThatNeedNoDaemonEndBeforeAnyCall) {
  auto with_target = input_for("display.list");
  with_target.target = ExecutionTarget::application("com.example");
  auto outline_off = parsed(outline_with({"--no-overlay"}));
  auto outline_dry = parsed(outline_with({"--dry-run"}));
  struct Case {
    const char* name;
    InvokeCommandInput input;
    std::optional<std::pair<FailureCode, std::string>> failure;
  };
  std::vector<Case> cases;
  cases.push_back({"forbidden target", with_target, std::pair{FailureCode::InvalidTarget, "display.list forbids --target"}});
  cases.push_back({"undecodable keyboard list", input_for("input.keyboard", {{"actions", "[1]"}}), std::nullopt});
  cases.push_back({"background without target",
                   input_for("input.typeText", {{"text", "hi"}, {"input-policy", "background-only"}}),
                   std::pair{FailureCode::InvalidInput, "background keyboard input requires --target"}});
  cases.push_back({"overlay geometry", parsed({"overlay.outline", "--x", "1", "--y", "2", "--width", "100000", "--height", "4"}),
                   std::pair{FailureCode::CommandFailed, "overlay.outline requires --width of at most 32768"}});
  cases.push_back({"overlay disabled", outline_off, std::nullopt});
  cases.push_back({"overlay dry run", outline_dry, std::nullopt});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRoutes routes;
    routes.fail_at = RouteFailure{RouteFailure::Step::connect, "no call expected"};
    const std::string id = c.input.command_id;
    auto outcome = invoke(context(), std::move(c.input), routes);
    EXPECT_TRUE(routes.script.calls.empty());
    if (std::string(c.name) == "undecodable keyboard list") {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().code, FailureCode::InvalidInput);
      EXPECT_TRUE(outcome.error().message.starts_with("invalid keyboard actions: ")) << outcome.error().message;
    } else if (c.failure) {
      EXPECT_EQ(failure_of(outcome), *c.failure);
    } else {
      ASSERT_TRUE(outcome.ok()) << outcome.error().message;
      auto fields = fields_of(*outcome->report);
      EXPECT_EQ(fields.front(), (std::pair<std::string, std::string>{"Component", "Outline"}));
      EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{"Overlay", "disabled"}));
    }
  }
}

TEST(RoutedInvoke, OtherCommandsAreRoutedFirstThenRefused) {
  FakeRoutes routes;
  auto outcome = invoke(context(), input_for("nosuch.command"), routes);
  EXPECT_EQ(failure_of(outcome), (std::pair<FailureCode, std::string>{
                                     FailureCode::Unsupported, "routed execution of nosuch.command is not available yet in this build"}));
  EXPECT_EQ(routes.script.calls, (std::vector<std::string>{"open nosuch.command"}));

  FakeRoutes enabled;
  auto shown = invoke(context(), parsed(kOutline), enabled);
  EXPECT_EQ(failure_of(shown).first, FailureCode::CommandFailed);
  EXPECT_EQ(enabled.script.calls, (std::vector<std::string>{"open overlay.outline", "ShowOverlay"}));
}

TEST(RoutedInvoke, ScanFrameRunsHereAfterTheRoute) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kiv-routed-scan-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  std::vector<std::uint8_t> pixels(8 * 6 * 4, 0x7f);
  auto png = *artifact::encode_png({8, 6, pixels});
  std::ofstream(root / "frame-a.png", std::ios::binary) << std::string(png.begin(), png.end());
  std::ofstream(root / "manifest.json")
      << R"({"scenario":"login-basic","frame_id":"frame-a","sequence_index":0,"captured_at_millis":250,)"
         R"("window_bounds":{"x":0,"y":0,"width":640,"height":480},)"
         R"("viewport_bounds":{"x":0,"y":40,"width":640,"height":440},"image":{"file_name":"frame-a.png"}})";
  const ArgumentMap args{{"fixture-dir", root.string()}};

  auto routed_store = std::make_shared<commands::testing::KeepingStore>();
  FakeRoutes routes;
  auto routed = commands::testing::recorded(routed_store, [&] { return invoke(context(), input_for("scan.frame", args), routes); });
  auto local_store = std::make_shared<commands::testing::KeepingStore>();
  auto local = commands::testing::recorded(local_store, [&] { return commands::scan::frame(input_for("scan.frame", args)).run(); });
  std::filesystem::remove_all(root);

  ASSERT_TRUE(routed.ok()) << routed.error().message;
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(routed->value, local->value);
  EXPECT_EQ(routed_store->purposes, local_store->purposes);
  EXPECT_EQ(routed->artifacts.size(), local->artifacts.size());
  EXPECT_EQ(routes.script.calls, (std::vector<std::string>{"open scan.frame"}));
}

TEST(RoutedInvoke, RouteFailureTexts) {
  EXPECT_EQ(route_failure_text({RouteFailure::Step::connect, "t"}, "x.y"), "t");
  EXPECT_EQ(route_failure_text({RouteFailure::Step::run, "t"}, "x.y"), "resolve selected Run failed: t");
  EXPECT_EQ(route_failure_text({RouteFailure::Step::runner, "t"}, "x.y"), "route core Runner for x.y failed: t");
}

}  // namespace
}  // namespace kiv::cli_invoke::runner
