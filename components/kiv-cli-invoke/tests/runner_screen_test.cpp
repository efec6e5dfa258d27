// The routed display, screen and window commands over a scripted Runner.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands_fixtures.hpp"
#include "kiv/cli_invoke/commands/display.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/cli_invoke/runner/invoke.hpp"
#include "scripted_runner.hpp"

namespace kiv::cli_invoke::runner {
namespace {

using commands::testing::failure_of;
using commands::testing::input_for;
using testing::invalid_response;
using testing::ScriptedRoutes;
using testing::status_error;
namespace dc = kiv::driver_common;
using Failure = std::pair<FailureCode, std::string>;
using Calls = std::vector<std::string>;

dc::Capture capture(std::uint32_t width = 4, std::uint32_t height = 2) {
  dc::Capture out;
  out.image.width = width;
  out.image.height = height;
  out.image.pixels.assign(std::size_t{width} * height * 4, 0x40);
  out.bounds = dc::Rect{{0, 0}, {double(width), double(height)}};
  out.backend = "x11";
  return out;
}

dc::Display display() {
  dc::Display out;
  out.id = "1";
  out.frame.size = {1280, 800};
  out.is_primary = true;
  return out;
}

dc::Window window(std::string id = "w1", dc::Rect frame = {{100, 50}, {300, 200}}) {
  dc::Window out;
  out.reference.id = std::move(id);
  out.title = "HELLO";
  out.frame = frame;
  out.is_main = true;
  out.is_visible = true;
  return out;
}

dc::OcrMatch match(std::string text, double x, double y, double width = 40, double height = 20) {
  return dc::OcrMatch{std::move(text), 0.9, dc::Rect{{x, y}, {width, height}}};
}

kiv::network::RoutedDisplayText display_text(std::vector<dc::OcrMatch> matches) {
  return {display(), dc::OcrMatches{std::move(matches)}, capture()};
}

kiv::network::RoutedWindowText window_text(std::vector<dc::OcrMatch> matches, dc::Window from = window()) {
  return {std::move(from), dc::OcrMatches{std::move(matches)}, capture()};
}

nlohmann::json unordered(const kiv::base::Json& value) { return nlohmann::json::parse(value.dump()); }

const auto run = testing::routed_run;

TEST(RoutedScreen, CapturesRecordTheirImage) {
  ScriptedRoutes routes;
  const dc::DisplayCapture whole{display(), capture()};
  routes.script.capture_display = [&]() -> kiv::network::RunnerCall<dc::DisplayCapture> { return whole; };
  auto captured = run(routes, input_for("display.capture"));
  ASSERT_TRUE(captured.outcome) << captured.outcome.error().message;
  EXPECT_EQ(captured.purposes, (Calls{"kiv.driver.display_capture"}));
  EXPECT_EQ(captured.outcome->artifacts.size(), 1u);
  EXPECT_EQ(captured.outcome->value, commands::display::display_capture_output(whole, std::nullopt)->value);

  routes.script.capture_display = []() -> kiv::network::RunnerCall<dc::DisplayCapture> {
    return kiv::base::err(invalid_response("CaptureDisplay response omitted CapturedFrame"));
  };
  auto invalid = run(routes, input_for("display.capture"));
  EXPECT_EQ(failure_of(invalid.outcome),
            (Failure{FailureCode::CommandFailed,
                     "CaptureService/CaptureDisplay failed: Runner response is invalid: CaptureDisplay response omitted "
                     "CapturedFrame"}));
  EXPECT_TRUE(invalid.purposes.empty());

  std::optional<dc::Rect> asked;
  routes.script.capture_region = [&](const dc::Rect& region) -> kiv::network::RunnerCall<dc::RegionCapture> {
    asked = region;
    return dc::RegionCapture{display(), capture()};
  };
  const ArgumentMap region{{"x", "0"}, {"y", "0"}, {"width", "100"}, {"height", "50"}, {"label", "x"}};
  auto part = run(routes, input_for("screen.captureRegion", region));
  ASSERT_TRUE(part.outcome) << part.outcome.error().message;
  EXPECT_EQ(asked, (dc::Rect{{0, 0}, {100, 50}}));
  EXPECT_EQ(part.purposes, (Calls{"kiv.driver.screen_region_capture"}));

  routes.script.calls.clear();
  auto no_height = run(routes, input_for("screen.captureRegion", {{"x", "0"}, {"y", "0"}, {"width", "1"}}));
  EXPECT_EQ(failure_of(no_height.outcome), (Failure{FailureCode::CommandFailed, "screen.captureRegion omitted --height"}));
  EXPECT_EQ(routes.script.calls, (Calls{"open screen.captureRegion"}));

  routes.script.capture_region = [](const dc::Rect&) -> kiv::network::RunnerCall<dc::RegionCapture> {
    return kiv::base::err(status_error("Runner capability RPC failed: code: 'Internal error'"));
  };
  auto failed = run(routes, input_for("screen.captureRegion", region));
  EXPECT_EQ(failure_of(failed.outcome).second,
            "CaptureService/CaptureRegion failed: Runner capability RPC failed: code: 'Internal error'");
}

TEST(RoutedScreen, FindAndClickText) {
  ScriptedRoutes routes;
  std::vector<std::string> queries;
  std::vector<dc::OcrMatch> matches = {match("Continue", 10, 20), match("Continue", 100, 200)};
  routes.script.find_display_text = [&](const std::string& query) -> kiv::network::RunnerCall<kiv::network::RoutedDisplayText> {
    queries.push_back(query);
    return display_text(matches);
  };
  std::vector<std::pair<dc::ScreenPoint, dc::Click>> clicks;
  routes.script.click_screen_point = [&](const dc::ScreenPoint& point,
                                         const dc::Click& click) -> kiv::network::RunnerCall<kiv::network::RoutedScreenClick> {
    clicks.emplace_back(point, click);
    return kiv::network::RoutedScreenClick{point, dc::InputActionResult::single_success(dc::InputDeliveryPath::Noop)};
  };

  auto clicked = run(routes, input_for("screen.clickText", {{"query", "Continue"}}));
  ASSERT_TRUE(clicked.outcome) << clicked.outcome.error().message;
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].first, (dc::ScreenPoint{{30, 30}}));
  EXPECT_EQ(clicks[0].second, dc::Click{});
  EXPECT_EQ(clicked.purposes, (Calls{"kiv.driver.screen_ocr_source"}));
  const commands::screen::ScreenTextClick expected{dc::OcrMatches{matches}, {30, 30},
                                                   dc::InputActionResult::single_success(dc::InputDeliveryPath::Noop)};
  EXPECT_EQ(clicked.outcome->value, commands::screen::screen_text_click_output(expected)->value);

  routes.script.calls.clear();
  auto bad_count = run(routes, input_for("screen.clickText", {{"query", "Continue"}, {"click-count", "0"}}));
  EXPECT_EQ(failure_of(bad_count.outcome),
            (Failure{FailureCode::CommandFailed, "screen.clickText requires --click-count within 1..=255"}));
  EXPECT_EQ(routes.script.calls, (Calls{"open screen.clickText", "FindDisplayText"}));

  matches.clear();
  auto absent = run(routes, input_for("screen.clickText", {{"query", "zz-\"absent\""}}));
  EXPECT_EQ(failure_of(absent.outcome).second, R"(screen.clickText did not find text "zz-\"absent\"")");
  EXPECT_EQ(clicks.size(), 1u);

  auto nothing = run(routes, input_for("screen.findText", {{"query", "zz-absent"}}));
  ASSERT_TRUE(nothing.outcome) << nothing.outcome.error().message;
  EXPECT_EQ(nothing.outcome->value, commands::screen::screen_text_matches_output({})->value);
  EXPECT_EQ(nothing.purposes, (Calls{"kiv.driver.screen_ocr_source"}));
  EXPECT_TRUE(nothing.outcome->artifacts.empty());

  auto no_query = run(routes, input_for("screen.findText"));
  EXPECT_EQ(failure_of(no_query.outcome).second, "screen.findText omitted its typed query argument");
}

TEST(RoutedScreen, WaitingEndsAtTheFirstMatchOrTheFirstFailedPoll) {
  ScriptedRoutes routes;
  int polls = 0;
  routes.script.find_display_text = [&](const std::string&) -> kiv::network::RunnerCall<kiv::network::RoutedDisplayText> {
    if (++polls == 3) return kiv::base::err(status_error("Runner capability RPC failed: code: 'Unavailable'", 14));
    return display_text({});
  };
  auto failed = run(routes, input_for("screen.waitForText", {{"query", "HELLO"}}));
  EXPECT_EQ(failure_of(failed.outcome),
            (Failure{FailureCode::CommandFailed,
                     "TextRecognitionService/FindDisplayText failed: Runner capability RPC failed: code: 'Unavailable'"}));
  EXPECT_EQ(polls, 3);
  EXPECT_TRUE(failed.purposes.empty());

  routes.script.find_display_text = [&](const std::string&) -> kiv::network::RunnerCall<kiv::network::RoutedDisplayText> {
    ++polls;
    return display_text({match("HELLO", 1, 2)});
  };
  polls = 0;
  auto found = run(routes, input_for("screen.waitForText", {{"query", "HELLO"}}));
  ASSERT_TRUE(found.outcome) << found.outcome.error().message;
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(found.purposes, (Calls{"kiv.driver.screen_ocr_source"}));

  auto cancelled = input_for("screen.waitForText", {{"query", "HELLO"}});
  cancelled.cancellation = InvokeCancellation::create();
  cancelled.cancellation.token().cancel();
  polls = 0;
  EXPECT_EQ(failure_of(run(routes, std::move(cancelled)).outcome).second, "invoke cancelled");
  EXPECT_EQ(polls, 0);
}

TEST(RoutedWindows, ListCaptureAndFindText) {
  ScriptedRoutes routes;
  routes.script.list_windows = [&]() -> kiv::network::RunnerCall<std::vector<dc::Window>> { return std::vector{window()}; };
  auto listed = run(routes, input_for("window.list"));
  ASSERT_TRUE(listed.outcome) << listed.outcome.error().message;
  EXPECT_EQ(listed.outcome->value, commands::window::list_windows_output({window()})->value);

  std::optional<dc::WindowSelector> selected;
  routes.script.resolve_window = [&](const dc::WindowSelector& selector) -> kiv::network::RunnerCall<dc::Window> {
    selected = selector;
    return window();
  };
  const dc::Window moved = window("w1", {{400, 300}, {300, 200}});
  routes.script.capture_window = [&](const dc::Window& resolved) -> kiv::network::RunnerCall<kiv::network::RoutedWindowCapture> {
    EXPECT_EQ(resolved, window());
    return kiv::network::RoutedWindowCapture{moved, capture()};
  };
  auto target = input_for("window.capture", {{"title", "HEL"}});
  target.target = ExecutionTarget::application("Xmessage");
  auto captured = run(routes, std::move(target));
  ASSERT_TRUE(captured.outcome) << captured.outcome.error().message;
  EXPECT_EQ(unordered(captured.outcome->value->at("window")), unordered(kiv::base::Json(moved)));
  EXPECT_EQ(captured.purposes, (Calls{"kiv.driver.window_capture"}));
  ASSERT_TRUE(selected);
  EXPECT_FALSE(selected->main_visible);

  routes.script.find_window_text = [&](const dc::Window&, const std::string&)
      -> kiv::network::RunnerCall<kiv::network::RoutedWindowText> { return window_text({}); };
  auto nothing = run(routes, input_for("window.findText", {{"query", "zz"}}));
  ASSERT_TRUE(nothing.outcome) << nothing.outcome.error().message;
  EXPECT_EQ(nothing.purposes, (Calls{"kiv.driver.window_ocr_source"}));

  routes.script.resolve_window = [](const dc::WindowSelector&) -> kiv::network::RunnerCall<dc::Window> {
    return kiv::base::err(invalid_response("ResolveWindow response omitted Window"));
  };
  EXPECT_EQ(failure_of(run(routes, input_for("window.findText", {{"query", "zz"}})).outcome).second,
            "WindowService/ResolveWindow or TextRecognitionService/FindWindowText failed: Runner response is invalid: "
            "ResolveWindow response omitted Window");
  EXPECT_EQ(failure_of(run(routes, input_for("window.capture")).outcome).second,
            "WindowService/ResolveWindow or CaptureService/CaptureWindow failed: Runner response is invalid: "
            "ResolveWindow response omitted Window");
  EXPECT_EQ(failure_of(run(routes, input_for("window.waitForText", {{"query", "zz"}})).outcome).second,
            "WindowService/ResolveWindow failed: Runner response is invalid: ResolveWindow response omitted Window");
}

// The Runner finds a window again by its reference, which marks no window
// main: each command reports the window the Runner answers with the main flag
// of the window it resolved, as the in-process command does.
TEST(RoutedWindows, TheAnsweredWindowKeepsTheMainFlagOfTheResolvedOne) {
  ScriptedRoutes routes;
  routes.script.resolve_window = [](const dc::WindowSelector&) -> kiv::network::RunnerCall<dc::Window> { return window(); };
  dc::Window answered = window("w1", {{120, 70}, {300, 200}});
  answered.is_main = false;
  routes.script.capture_window = [&](const dc::Window&) -> kiv::network::RunnerCall<kiv::network::RoutedWindowCapture> {
    return kiv::network::RoutedWindowCapture{answered, capture()};
  };
  routes.script.find_window_text = [&](const dc::Window&, const std::string&)
      -> kiv::network::RunnerCall<kiv::network::RoutedWindowText> {
    return window_text({match("Continue", 110, 60)}, answered);
  };
  routes.script.click_window = [&](const dc::Window&, const dc::WindowPoint& point, const dc::ClickOptions&)
      -> kiv::network::RunnerCall<kiv::network::RoutedWindowClick> {
    return kiv::network::RoutedWindowClick{answered, point, dc::InputActionResult::single_success(dc::InputDeliveryPath::Noop)};
  };
  dc::Window reported = answered;
  reported.is_main = true;
  struct Case {
    const char* command;
    dc::Window answer;
    dc::Window expected;
  };
  dc::Window other = window("w2", {{120, 70}, {300, 200}});
  other.is_main = false;
  const Case cases[] = {
      {"window.capture", answered, reported},         {"window.findText", answered, reported},
      {"window.waitForText", answered, reported},     {"window.clickText", answered, reported},
      {"window.capture", other, other},               {"window.findText", other, other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " answered " + c.answer.reference.id);
    answered = c.answer;
    auto done = run(routes, input_for(c.command, {{"query", "Continue"}}));
    ASSERT_TRUE(done.outcome) << done.outcome.error().message;
    EXPECT_EQ(unordered(done.outcome->value->at("window")), unordered(kiv::base::Json(c.expected)));
  }
}

TEST(RoutedWindows, WaitingResolvesTheWindowOnce) {
  ScriptedRoutes routes;
  routes.script.resolve_window = [](const dc::WindowSelector&) -> kiv::network::RunnerCall<dc::Window> { return window(); };
  int polls = 0;
  routes.script.find_window_text = [&](const dc::Window& on, const std::string&)
      -> kiv::network::RunnerCall<kiv::network::RoutedWindowText> {
    EXPECT_EQ(on, window());
    if (++polls < 3) return window_text({});
    return window_text({match("HELLO", 110, 60)});
  };
  auto found = run(routes, input_for("window.waitForText", {{"query", "HELLO"}}));
  ASSERT_TRUE(found.outcome) << found.outcome.error().message;
  EXPECT_EQ(routes.script.calls,
            (Calls{"open window.waitForText", "ResolveWindow", "FindWindowText", "FindWindowText", "FindWindowText"}));
  EXPECT_EQ(found.purposes, (Calls{"kiv.driver.window_ocr_source"}));

  routes.script.find_window_text = [&](const dc::Window&, const std::string&)
      -> kiv::network::RunnerCall<kiv::network::RoutedWindowText> {
    return kiv::base::err(status_error("Runner capability RPC failed: code: 'Not found'", 5));
  };
  EXPECT_EQ(failure_of(run(routes, input_for("window.waitForText", {{"query", "HELLO"}})).outcome).second,
            "TextRecognitionService/FindWindowText failed: Runner capability RPC failed: code: 'Not found'");
}

TEST(RoutedWindows, ClickTextChoosesChecksAndClicks) {
  ScriptedRoutes routes;
  routes.script.resolve_window = [](const dc::WindowSelector&) -> kiv::network::RunnerCall<dc::Window> { return window(); };
  std::vector<dc::OcrMatch> matches = {match("Continue", 110, 60), match("Continue", 200, 100)};
  routes.script.find_window_text = [&](const dc::Window&, const std::string&)
      -> kiv::network::RunnerCall<kiv::network::RoutedWindowText> { return window_text(matches); };
  std::vector<std::pair<dc::WindowPoint, dc::ClickOptions>> clicks;
  dc::Window answered = window("w1", {{120, 70}, {300, 200}});
  routes.script.click_window = [&](const dc::Window& on, const dc::WindowPoint& point, const dc::ClickOptions& options)
      -> kiv::network::RunnerCall<kiv::network::RoutedWindowClick> {
    EXPECT_EQ(on, window());
    clicks.emplace_back(point, options);
    return kiv::network::RoutedWindowClick{answered, point, dc::InputActionResult::single_success(dc::InputDeliveryPath::Noop)};
  };

  auto second = run(routes, input_for("window.clickText", {{"query", "Continue"}, {"index", "+1"}}));
  ASSERT_TRUE(second.outcome) << second.outcome.error().message;
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].first, (dc::WindowPoint{{120, 60}}));
  EXPECT_EQ(clicks[0].second.policy, dc::InputPolicy::BackgroundPreferred);
  EXPECT_EQ(second.purposes, (Calls{"kiv.driver.window_ocr_source", "kiv.driver.input_action_result"}));
  EXPECT_EQ(unordered(second.outcome->value->at("window")), unordered(kiv::base::Json(answered)));
  EXPECT_EQ(second.outcome->value->at("selected_index"), 1);

  struct Case {
    const char* name;
    ArgumentMap args;
    std::string message;
    Calls calls;
  };
  const Calls searched = {"open window.clickText", "ResolveWindow", "FindWindowText"};
  const Case cases[] = {
      {"negative index", {{"query", "Continue"}, {"index", "-1"}},
       "window.clickText has invalid --index: invalid digit found in string", {"open window.clickText"}},
      {"fractional index", {{"query", "Continue"}, {"index", "1.5"}},
       "window.clickText has invalid --index: invalid digit found in string", {"open window.clickText"}},
      {"index out of range", {{"query", "Continue"}, {"index", "2"}},
       "window.clickText --index 2 is out of range for 2 text match(es)", searched},
      {"no match", {{"query", "Other"}}, R"(window.clickText did not find text "Other")", searched},
      {"bad interval", {{"query", "Continue"}, {"click-count", "2"}, {"click-interval-ms", "0"}},
       "window.clickText requires a positive --click-interval-ms for repeated clicks", searched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    routes.script.calls.clear();
    if (std::string(c.name) == "no match") matches.clear();
    auto outcome = run(routes, input_for("window.clickText", c.args));
    EXPECT_EQ(failure_of(outcome.outcome), (Failure{FailureCode::CommandFailed, c.message}));
    EXPECT_EQ(routes.script.calls, c.calls);
    EXPECT_TRUE(outcome.purposes.empty());
    matches = {match("Continue", 110, 60), match("Continue", 200, 100)};
  }
  // A match whose centre (1020, 1010) is outside the resolved frame.
  matches = {match("Continue", 1000, 1000)};
  routes.script.calls.clear();
  EXPECT_EQ(failure_of(run(routes, input_for("window.clickText", {{"query", "Continue"}})).outcome).second,
            "recognized text point 1020,1010 is outside resolved window bounds");
  EXPECT_EQ(routes.script.calls, searched);

  matches = {match("Continue", 110, 60)};
  answered = window("w2");
  auto changed = run(routes, input_for("window.clickText", {{"query", "Continue"}}));
  EXPECT_EQ(failure_of(changed.outcome).second, "ClickWindowPoint response changed the resolved WindowRef");
  EXPECT_TRUE(changed.purposes.empty());
}

}  // namespace
}  // namespace kiv::cli_invoke::runner
