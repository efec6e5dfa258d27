// The routed pointer, keyboard, focus, application, permission, overlay and
// media commands over a scripted Runner.
#include <gtest/gtest.h>

#include "commands_fixtures.hpp"
#include "kiv/cli_invoke/commands/app.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"
#include "kiv/cli_invoke/commands/media_control.hpp"
#include "kiv/cli_invoke/commands/overlay.hpp"
#include "kiv/cli_invoke/registry.hpp"
#include "kiv/cli_invoke/runner/invoke.hpp"
#include "kiv/cli_invoke/runner/readers.hpp"
#include "scripted_runner.hpp"

namespace kiv::cli_invoke::runner {
namespace {

namespace dc = kiv::driver_common;
namespace media = kiv::media_macos;
using commands::testing::failure_of;
using commands::testing::fields_of;
using commands::testing::input_for;
using kiv::network::RouteFailure;
using kiv::network::RoutedMouseMotion;
using kiv::network::RoutedScreenClick;
using kiv::network::RoutedWindowClick;
using kiv::network::RunnerCallError;
using testing::invalid_response;
using testing::ScriptedRoutes;
using testing::status_error;
using Calls = std::vector<std::string>;
using Failure = std::pair<FailureCode, std::string>;

const auto run = testing::routed_run;

using testing::parsed;

InvokeCommandInput targeted(InvokeCommandInput input, ExecutionTarget target) {
  input.target = std::move(target);
  return input;
}

dc::InputActionResult delivered(dc::InputDeliveryPath path = dc::InputDeliveryPath::AxPress) {
  return dc::InputActionResult::single_success(path);
}

const std::string kInputAction = "kiv.driver.input_action_result";

dc::Window window(std::string id, double x, double y, double width, double height) {
  dc::Window out;
  out.reference.id = std::move(id);
  out.frame.origin = {x, y};
  out.frame.size = {width, height};
  return out;
}

dc::Display display(std::string id, double x, double width, double height) {
  dc::Display out;
  out.id = std::move(id);
  out.frame.origin = {x, 0};
  out.frame.size = {width, height};
  return out;
}

kiv::base::Json result_of(const InvokeOutcome& outcome) {
  EXPECT_TRUE(outcome.ok()) << outcome.error().message;
  return outcome.ok() && outcome->value ? *outcome->value : kiv::base::Json();
}

// ---- input.clickPoint -------------------------------------------------

TEST(RoutedClickPoint, ScreenBasisReportsTheRunnersPointAndRecordsOnce) {
  ScriptedRoutes routes;
  std::vector<std::pair<dc::ScreenPoint, dc::Click>> sent;
  routes.script.click_screen_point = [&](const dc::ScreenPoint& point, const dc::Click& click) {
    sent.emplace_back(point, click);
    return kiv::network::RunnerCall<RoutedScreenClick>(RoutedScreenClick{{{101, 202}}, delivered()});
  };
  auto done = run(routes, input_for("input.clickPoint", {{"x", "100"}, {"y", "200"}}));
  auto result = result_of(done.outcome);
  EXPECT_EQ(routes.script.calls, (Calls{"open input.clickPoint", "ClickScreenPoint"}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, (dc::ScreenPoint{{100, 200}}));
  EXPECT_EQ(sent[0].second, (dc::Click{dc::Click::Single{}}));
  EXPECT_EQ(result["relative_to"].dump(), "\"screen\"");
  EXPECT_EQ(result["screen_point"]["x"].dump(), "101.0");
  EXPECT_EQ(result["requested_point"]["x"].dump(), "100.0");
  EXPECT_FALSE(result.contains("window"));
  EXPECT_FALSE(result.contains("display"));
  EXPECT_EQ(done.purposes, (Calls{kInputAction}));
}

TEST(RoutedClickPoint, DisplayBasisClicksInsideTheListedDisplay) {
  ScriptedRoutes routes;
  routes.script.list_displays = [] {
    dc::ObservedDisplays listed;
    listed.displays = {display("1", 0, 1280, 800), display("2", 1280, 1024, 768)};
    return kiv::network::RunnerCall<dc::ObservedDisplays>(listed);
  };
  std::optional<dc::ScreenPoint> sent;
  routes.script.click_screen_point = [&](const dc::ScreenPoint& point, const dc::Click&) {
    sent = point;
    return kiv::network::RunnerCall<RoutedScreenClick>(RoutedScreenClick{point, delivered()});
  };
  auto input = input_for("input.clickPoint", {{"x", "0.5"}, {"y", "0.5"}, {"normalized", "true"}});
  auto done = run(routes, targeted(std::move(input), ExecutionTarget::display("2")));
  auto result = result_of(done.outcome);
  EXPECT_EQ(sent, (dc::ScreenPoint{{1280 + 512, 384}}));
  EXPECT_EQ(result["relative_to"].dump(), "\"display\"");
  EXPECT_EQ(result["normalized"].dump(), "true");
  EXPECT_EQ(result["requested_point"]["y"].dump(), "0.5");
  EXPECT_EQ(result["display"]["id"].dump(), "\"2\"");
  EXPECT_EQ(routes.script.calls, (Calls{"open input.clickPoint", "ListDisplays", "ClickScreenPoint"}));
  EXPECT_EQ(done.purposes, (Calls{kInputAction}));
}

TEST(RoutedClickPoint, WindowBasisReportsTheWindowWhereTheRunnerClickedIt) {
  ScriptedRoutes routes;
  routes.script.list_windows = [] {
    return kiv::network::RunnerCall<std::vector<dc::Window>>(
        std::vector<dc::Window>{window("w1", 0, 0, 50, 50), window("w2", 100, 100, 400, 300)});
  };
  routes.script.bind_window = [](const dc::Window&) { return kiv::base::Status<RunnerCallError>(kiv::base::Ok{}); };
  std::optional<dc::WindowPoint> sent;
  routes.script.click_window = [&](const dc::Window& target, const dc::WindowPoint& point, const dc::ClickOptions&) {
    EXPECT_EQ(target.reference.id, "w2");
    sent = point;
    // The Runner found the window moved (and marks it main, which its
    // listing did not).
    dc::Window moved = window("w2", 300, 50, 400, 300);
    moved.is_main = true;
    return kiv::network::RunnerCall<RoutedWindowClick>(RoutedWindowClick{moved, point, delivered()});
  };
  auto input = input_for("input.clickPoint", {{"x", "0.25"}, {"y", "0.5"}, {"normalized", "true"}});
  auto done = run(routes, targeted(std::move(input), ExecutionTarget::window("w2")));
  auto result = result_of(done.outcome);
  EXPECT_EQ(sent, (dc::WindowPoint{{100, 150}}));
  EXPECT_EQ(result["relative_to"].dump(), "\"window\"");
  EXPECT_EQ(result["screen_point"]["x"].dump(), "400.0");
  EXPECT_EQ(result["screen_point"]["y"].dump(), "200.0");
  EXPECT_EQ(result["window"]["frame"]["origin"]["x"].dump(), "300.0");
  EXPECT_EQ(result["window"]["is_main"], false);
  EXPECT_EQ(routes.script.calls, (Calls{"open input.clickPoint", "ListWindows", "BindWindow", "ClickWindowPoint"}));
  EXPECT_EQ(done.purposes, (Calls{kInputAction}));
}

TEST(RoutedClickPoint, AnApplicationTargetResolvesItsWindowByTitle) {
  ScriptedRoutes routes;
  std::optional<dc::WindowSelector> asked;
  routes.script.resolve_window = [&](const dc::WindowSelector& selector) {
    asked = selector;
    dc::Window main = window("w", 10, 20, 100, 100);
    main.is_main = true;
    return kiv::network::RunnerCall<dc::Window>(main);
  };
  // The Runner looks the window up by its reference, which marks no window main.
  routes.script.click_window = [](const dc::Window& target, const dc::WindowPoint& point, const dc::ClickOptions&) {
    return kiv::network::RunnerCall<RoutedWindowClick>(
        RoutedWindowClick{window(target.reference.id, 10, 20, 100, 100), point, delivered()});
  };
  auto input = input_for("input.clickPoint", {{"x", "5"}, {"y", "6"}, {"title", "Doc"}});
  auto done = run(routes, targeted(std::move(input), ExecutionTarget::application("com.example.App")));
  auto result = result_of(done.outcome);
  ASSERT_TRUE(asked);
  EXPECT_EQ(*asked, selected_window_selector(targeted(input_for("input.clickPoint", {{"title", "Doc"}}),
                                                      ExecutionTarget::application("com.example.App"))));
  EXPECT_EQ(result["screen_point"]["x"].dump(), "15.0");
  EXPECT_EQ(result["window"]["is_main"], true);
  EXPECT_EQ(routes.script.calls, (Calls{"open input.clickPoint", "ResolveWindow", "ClickWindowPoint"}));
}

TEST(RoutedClickPoint, FailuresEndBeforeTheClickAndRecordNothing) {
  struct Case {
    const char* name;
    ArgumentMap args;
    std::optional<ExecutionTarget> target;
    std::string message;
    Calls calls;
  };
  const Calls opened{"open input.clickPoint"};
  const Calls window_listed{"open input.clickPoint", "ListWindows"};
  const std::vector<Case> cases = {
      {"range before basis", {{"x", "2"}, {"y", "3"}, {"normalized", "true"}}, std::nullopt,
       "input.clickPoint --normalized coordinates must be within 0..=1", opened},
      {"above one", {{"x", "1.5"}, {"y", "0.5"}, {"normalized", "true"}}, std::nullopt,
       "input.clickPoint --normalized coordinates must be within 0..=1", opened},
      {"below zero", {{"x", "0.5"}, {"y", "-0.1"}, {"normalized", "true"}}, ExecutionTarget::display("1"),
       "input.clickPoint --normalized coordinates must be within 0..=1", opened},
      {"no basis", {{"x", "0.5"}, {"y", "0.5"}, {"normalized", "true"}}, std::nullopt,
       "input.clickPoint --normalized is valid only relative to a window or display", opened},
      {"upper-case flag", {{"x", "1"}, {"y", "1"}, {"normalized", "TRUE"}}, std::nullopt,
       "input.clickPoint has invalid --normalized value: provided string was not `true` or `false`", opened},
      {"no y", {{"x", "1"}}, std::nullopt, "input.clickPoint omitted its y coordinate", opened},
      {"unknown window", {{"x", "1"}, {"y", "1"}}, ExecutionTarget::window("nope"),
       "input.clickPoint could not find window target \"nope\"", window_listed},
      {"unknown display", {{"x", "1"}, {"y", "1"}}, ExecutionTarget::display("nope"),
       "input.clickPoint could not find display target \"nope\"", {"open input.clickPoint", "ListDisplays"}},
      {"outside the window", {{"x", "60"}, {"y", "1"}}, ExecutionTarget::window("w1"),
       "input.clickPoint point 60,1 is outside target window bounds 0..=50,0..=50",
       {"open input.clickPoint", "ListWindows", "BindWindow"}},
      {"repeated click without interval", {{"x", "1"}, {"y", "1"}, {"click-count", "2"}, {"click-interval-ms", "0"}},
       std::nullopt, "input.clickPoint requires a positive --click-interval-ms for repeated clicks", opened},
      {"interval above the cap", {{"x", "1"}, {"y", "1"}, {"click-count", "3"}, {"click-interval-ms", "60001"}},
       std::nullopt, "input.clickPoint --click-interval-ms must not exceed 60000", opened},
      {"failed click", {{"x", "1"}, {"y", "1"}}, std::nullopt,
       "InputService/ClickScreenPoint failed: Runner capability RPC failed: code: 'gone'",
       {"open input.clickPoint", "ClickScreenPoint"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRoutes routes;
    routes.script.list_windows = [] {
      return kiv::network::RunnerCall<std::vector<dc::Window>>(std::vector<dc::Window>{window("w1", 0, 0, 50, 50)});
    };
    routes.script.bind_window = [](const dc::Window&) { return kiv::base::Status<RunnerCallError>(kiv::base::Ok{}); };
    routes.script.list_displays = [] {
      dc::ObservedDisplays listed;
      listed.displays = {display("1", 0, 1280, 800)};
      return kiv::network::RunnerCall<dc::ObservedDisplays>(listed);
    };
    routes.script.click_screen_point = [](const dc::ScreenPoint&, const dc::Click&) {
      return kiv::network::RunnerCall<RoutedScreenClick>(
          kiv::base::err(status_error("Runner capability RPC failed: code: 'gone'", 14)));
    };
    auto input = input_for("input.clickPoint", c.args);
    input.target = c.target;
    auto done = run(routes, std::move(input));
    EXPECT_EQ(failure_of(done.outcome), (Failure{FailureCode::CommandFailed, c.message}));
    EXPECT_EQ(routes.script.calls, c.calls);
    EXPECT_TRUE(done.purposes.empty());
  }
}

// ---- input.moveMouse --------------------------------------------------

TEST(RoutedMoveMouse, SendsAnImmediateMotionAndReportsItsCompletion) {
  ScriptedRoutes routes;
  std::optional<dc::MouseMotionPlan> sent;
  routes.script.move_mouse = [&](const dc::MouseMotionPlan& plan) {
    sent = plan;
    return kiv::network::RunnerCall<std::optional<RoutedMouseMotion>>(RoutedMouseMotion{{{11, 19}}, delivered()});
  };
  auto done = run(routes, input_for("input.moveMouse", {{"x", "10"}, {"y", "20"}}));
  auto result = result_of(done.outcome);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->start, (dc::MouseStart{dc::MouseStart::Point{{{10, 20}}}}));
  EXPECT_EQ(sent->curve, dc::MouseCurve{});
  EXPECT_EQ(sent->mapping, (dc::MouseMapping{1, 1}));
  EXPECT_EQ(sent->duration, kiv::base::Duration{});
  EXPECT_EQ(sent->sample_rate_hz, 120u);
  EXPECT_EQ(result["point"]["x"].dump(), "11.0");
  EXPECT_EQ(result["point"]["y"].dump(), "19.0");
  EXPECT_EQ(done.purposes, (Calls{kInputAction}));
}

TEST(RoutedMoveMouse, FailuresRecordNothing) {
  struct Case {
    const char* name;
    ArgumentMap args;
    kiv::network::RunnerCall<std::optional<RoutedMouseMotion>> answer;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no completion", {{"x", "1"}, {"y", "2"}}, std::optional<RoutedMouseMotion>{},
       "InputService/MoveMouse ended without completion evidence"},
      {"event without payload", {{"x", "1"}, {"y", "2"}}, kiv::base::err(invalid_response("MoveMouse response omitted event")),
       "InputService/MoveMouse failed: Runner response is invalid: MoveMouse response omitted event"},
      {"infinite", {{"x", "inf"}, {"y", "2"}}, std::optional<RoutedMouseMotion>{}, "input.moveMouse requires finite coordinates"},
      {"overflowing", {{"x", "1"}, {"y", "+1e999"}}, std::optional<RoutedMouseMotion>{},
       "input.moveMouse requires finite coordinates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRoutes routes;
    routes.script.move_mouse = [&](const dc::MouseMotionPlan&) { return c.answer; };
    auto done = run(routes, input_for("input.moveMouse", c.args));
    EXPECT_EQ(failure_of(done.outcome), (Failure{FailureCode::CommandFailed, c.message}));
    EXPECT_TRUE(done.purposes.empty());
  }
}

// ---- the keyboard road ------------------------------------------------

struct KeyboardCall {
  dc::InputTarget target;
  std::vector<dc::KeyboardInput> inputs;
  bool dry_run = false;
};

// Answers one delivered result per action, or `answer` when set.
struct KeyboardScript {
  std::vector<KeyboardCall> sent;
  std::optional<kiv::network::RunnerCall<std::vector<dc::InputActionResult>>> answer;

  void attach(ScriptedRoutes& routes) {
    routes.script.input_keyboard = [this](const dc::InputTarget& target, const std::vector<dc::KeyboardInput>& inputs,
                                          bool dry_run) -> kiv::network::RunnerCall<std::vector<dc::InputActionResult>> {
      sent.push_back({target, inputs, dry_run});
      if (answer) return *answer;
      if (dry_run) return std::vector<dc::InputActionResult>{};
      return std::vector<dc::InputActionResult>(inputs.size(), delivered());
    };
    routes.script.list_windows = [] {
      return kiv::network::RunnerCall<std::vector<dc::Window>>(
          std::vector<dc::Window>{window("w1", 0, 0, 50, 50), window("w2", 0, 0, 60, 60)});
    };
  }
};

const char* kThreeActions = R"([{"kind":"type_text","text":"ab"},{"kind":"press","keys":["Return"]},)"
                            R"({"kind":"paste_text","text":"cd"}])";

TEST(RoutedKeyboard, TypingGoesToTheForegroundAndIsRecorded) {
  ScriptedRoutes routes;
  KeyboardScript keyboard;
  keyboard.attach(routes);
  auto input = input_for("input.typeText", {{"text", "hello"}});
  auto expected = commands::keyboard::decode_keyboard_input(input).value();
  auto done = run(routes, std::move(input));
  ASSERT_TRUE(done.outcome.ok()) << done.outcome.error().message;
  ASSERT_EQ(keyboard.sent.size(), 1u);
  EXPECT_EQ(keyboard.sent[0].target, (dc::InputTarget{dc::InputTarget::Foreground{}}));
  EXPECT_EQ(keyboard.sent[0].inputs, expected);
  EXPECT_FALSE(keyboard.sent[0].dry_run);
  EXPECT_EQ(routes.script.calls, (Calls{"open input.typeText", "InputKeyboard"}));
  EXPECT_EQ(done.purposes, (Calls{kInputAction}));
  auto local = commands::keyboard::keyboard_output(input_for("input.typeText"),
                                                   std::optional(std::vector<dc::InputActionResult>{delivered()}));
  EXPECT_EQ(fields_of(*done.outcome->report), fields_of(*local->report));
}

TEST(RoutedKeyboard, AWindowTargetIsListedOnceAndAllActionsGoInOneCall) {
  ScriptedRoutes routes;
  KeyboardScript keyboard;
  keyboard.attach(routes);
  auto input = targeted(input_for("input.keyboard", {{"actions", kThreeActions}}), ExecutionTarget::window("w2"));
  auto done = run(routes, std::move(input));
  ASSERT_TRUE(done.outcome.ok()) << done.outcome.error().message;
  EXPECT_EQ(routes.script.calls, (Calls{"open input.keyboard", "ListWindows", "InputKeyboard"}));
  ASSERT_EQ(keyboard.sent.size(), 1u);
  EXPECT_EQ(keyboard.sent[0].inputs.size(), 3u);
  EXPECT_EQ(keyboard.sent[0].target, (dc::InputTarget{dc::InputTarget::Window{window("w2", 0, 0, 60, 60)}}));
  EXPECT_EQ(done.purposes, (Calls(3, kInputAction)));
}

TEST(RoutedKeyboard, AnApplicationTargetIsSentUntrimmed) {
  ScriptedRoutes routes;
  KeyboardScript keyboard;
  keyboard.attach(routes);
  auto input = targeted(input_for("input.key", {{"key", "a"}}), ExecutionTarget::application(" com.example "));
  ASSERT_TRUE(run(routes, std::move(input)).outcome.ok());
  ASSERT_EQ(keyboard.sent.size(), 1u);
  EXPECT_EQ(keyboard.sent[0].target, (dc::InputTarget{dc::InputTarget::ApplicationBundleId{" com.example "}}));
}

TEST(RoutedKeyboard, ADryRunAsksForValidationOnly) {
  ScriptedRoutes routes;
  KeyboardScript keyboard;
  keyboard.attach(routes);
  auto input = input_for("input.key", {{"key", "a"}});
  input.dry_run = true;
  auto done = run(routes, std::move(input));
  ASSERT_TRUE(done.outcome.ok()) << done.outcome.error().message;
  ASSERT_EQ(keyboard.sent.size(), 1u);
  EXPECT_TRUE(keyboard.sent[0].dry_run);
  EXPECT_TRUE(done.purposes.empty());
  auto local = commands::keyboard::keyboard_output(input_for("input.key"), std::optional<std::vector<dc::InputActionResult>>{});
  EXPECT_EQ(fields_of(*done.outcome->report), fields_of(*local->report));
}

TEST(RoutedKeyboard, RouteFailuresKeepTheBarePlacementText) {
  for (auto step : {RouteFailure::Step::connect, RouteFailure::Step::run, RouteFailure::Step::runner}) {
    ScriptedRoutes routes;
    routes.fail_at = RouteFailure{step, "Runner placement requires a running Run"};
    auto done = run(routes, input_for("input.key", {{"key", "a"}}));
    EXPECT_EQ(failure_of(done.outcome), (Failure{FailureCode::CommandFailed, "Runner placement requires a running Run"}));
  }
  ScriptedRoutes listing;
  listing.fail_at = RouteFailure{RouteFailure::Step::run, "Runner placement requires a running Run"};
  EXPECT_EQ(failure_of(run(listing, input_for("display.list")).outcome).second,
            "resolve selected Run failed: Runner placement requires a running Run");
}

TEST(RoutedKeyboard, FailuresKeepTheirCodesAndProgress) {
  dc::KeyboardInputProgress progress;
  progress.action_index = 1;
  progress.completed = {delivered()};
  const RunnerCallError keyboard_failure{RunnerCallError::Kind::KeyboardProgress,
                                         "InputKeyboard failed: code: 'Invalid argument'", 3, progress};
  struct Case {
    const char* name;
    std::optional<ExecutionTarget> target;
    std::optional<RunnerCallError> listing_error;
    std::optional<RunnerCallError> answer_error;
    bool dry_run;
    Failure failure;
    Calls calls;
    std::size_t recorded;
  };
  const Calls listed_only{"open input.keyboard", "ListWindows"};
  const Calls sent{"open input.keyboard", "InputKeyboard"};
  const std::vector<Case> cases = {
      {"unknown window", ExecutionTarget::window("nope"), std::nullopt, std::nullopt, false,
       {FailureCode::NotFound, "window:nope was not found"}, listed_only, 0},
      {"listing unavailable", ExecutionTarget::window("w1"),
       status_error("Runner capability RPC failed: code: 'unavailable'", 14), std::nullopt, false,
       {FailureCode::Backend, "WindowService/ListWindows failed: Runner capability RPC failed: code: 'unavailable'"},
       listed_only, 0},
      {"listing refused", ExecutionTarget::window("w1"),
       status_error("Runner capability RPC failed: code: 'denied'", 7), std::nullopt, false,
       {FailureCode::PermissionDenied, "WindowService/ListWindows failed: Runner capability RPC failed: code: 'denied'"},
       listed_only, 0},
      {"results missing", std::nullopt, std::nullopt, invalid_response("InputKeyboard omitted action results"), false,
       {FailureCode::Backend, "InputService/InputKeyboard failed: Runner response is invalid: InputKeyboard omitted action "
                              "results"},
       sent, 0},
      {"dry run with evidence", std::nullopt, std::nullopt,
       invalid_response("InputKeyboard dry-run returned delivery evidence"), true,
       {FailureCode::Backend,
        "InputService/InputKeyboard failed: Runner response is invalid: InputKeyboard dry-run returned delivery evidence"},
       sent, 0},
      {"undecodable progress", std::nullopt, std::nullopt,
       invalid_response("invalid KeyboardInputProgress: bad wire type"), false,
       {FailureCode::Backend,
        "InputService/InputKeyboard failed: Runner response is invalid: invalid KeyboardInputProgress: bad wire type"},
       sent, 0},
      {"Runner ended midway", std::nullopt, std::nullopt,
       status_error("Runner capability RPC failed: code: 'unavailable', message: \"the Runner ended\"", 14), false,
       {FailureCode::Backend,
        "InputService/InputKeyboard failed: Runner capability RPC failed: code: 'unavailable', message: \"the Runner "
        "ended\"; how far the Runner had got in the keyboard actions is unknown: it did not say before the call failed"},
       sent, 0},
      {"failed after one action", std::nullopt, std::nullopt, keyboard_failure, false,
       {FailureCode::InvalidInput, "InputKeyboard failed: code: 'Invalid argument'"}, sent, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRoutes routes;
    KeyboardScript keyboard;
    keyboard.attach(routes);
    if (c.listing_error) {
      routes.script.list_windows = [&] { return kiv::network::RunnerCall<std::vector<dc::Window>>(kiv::base::err(*c.listing_error)); };
    }
    if (c.answer_error) keyboard.answer = kiv::base::err(*c.answer_error);
    auto input = input_for("input.keyboard", {{"actions", kThreeActions}});
    input.target = c.target;
    input.dry_run = c.dry_run;
    auto done = run(routes, std::move(input));
    EXPECT_EQ(failure_of(done.outcome), c.failure);
    EXPECT_EQ(routes.script.calls, c.calls);
    EXPECT_EQ(done.purposes.size(), c.recorded);
    if (!done.outcome.ok() && c.answer_error && c.answer_error->kind == RunnerCallError::Kind::KeyboardProgress) {
      EXPECT_EQ(done.outcome.error().keyboard_progress, progress);
    } else if (!done.outcome.ok()) {
      EXPECT_FALSE(done.outcome.error().keyboard_progress);
    }
  }
}

TEST(RoutedKeyboard, ACancelledInvocationSendsNothing) {
  ScriptedRoutes routes;
  KeyboardScript keyboard;
  keyboard.attach(routes);
  auto input = input_for("input.typeText", {{"text", "hi"}});
  input.cancellation.token().cancel();
  auto done = run(routes, std::move(input));
  EXPECT_EQ(failure_of(done.outcome), (Failure{FailureCode::CommandFailed, "invoke cancelled"}));
  EXPECT_TRUE(keyboard.sent.empty());
}

// ---- focus, activation, permissions -----------------------------------

dc::AxFocusResult focused() {
  dc::AxFocusResult out;
  out.app = "com.example.App";
  out.path = "/window/text";
  out.role = "AXTextField";
  out.query = "Search";
  out.input_action_result = delivered(dc::InputDeliveryPath::AxFocus);
  return out;
}

TEST(RoutedFocusText, SendsTheQueryOrTheCandidateToTheApplication) {
  struct Case {
    const char* id;
    ArgumentMap args;
    dc::FocusTextOptions expected;
  };
  const std::vector<Case> cases = {
      {"input.focusText", {{"query", "Search"}}, {dc::FocusTextOptions::Query{"Search"}, "com.example.App", std::nullopt}},
      {"input.axFocusText", {{"query", "Search"}}, {dc::FocusTextOptions::Query{"Search"}, "com.example.App", std::nullopt}},
      {"input.focusText", {{"query", "Search"}, {"candidate", "  "}},
       {dc::FocusTextOptions::Query{"Search"}, "com.example.App", std::nullopt}},
      {"input.focusText", {{"query", "Search"}, {"candidate", " /a/b "}},
       {dc::FocusTextOptions::Path{" /a/b "}, "com.example.App", std::nullopt}},
      {"input.focusText", {}, {dc::FocusTextOptions::Query{""}, "com.example.App", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.args.size()));
    ScriptedRoutes routes;
    std::optional<dc::FocusTextOptions> sent;
    routes.script.focus_text = [&](const dc::FocusTextOptions& options) {
      sent = options;
      return kiv::network::RunnerCall<dc::AxFocusResult>(focused());
    };
    auto input = targeted(input_for(c.id, c.args), ExecutionTarget::application("com.example.App"));
    auto done = run(routes, std::move(input));
    ASSERT_TRUE(done.outcome.ok()) << done.outcome.error().message;
    EXPECT_EQ(sent, c.expected);
    const auto found = c.args.find("candidate");
    auto local = commands::keyboard::focus_text_output(focused(), found == c.args.end() ? "" : found->second);
    EXPECT_EQ(done.outcome->value, local->value);
    EXPECT_EQ(fields_of(*done.outcome->report), fields_of(*local->report));
    EXPECT_TRUE(done.purposes.empty());
  }

  ScriptedRoutes failing;
  failing.script.focus_text = [](const dc::FocusTextOptions&) {
    return kiv::network::RunnerCall<dc::AxFocusResult>(kiv::base::err(status_error("Runner capability RPC failed: x")));
  };
  auto input = targeted(input_for("input.focusText", {{"query", "Search"}}), ExecutionTarget::application("a"));
  EXPECT_EQ(failure_of(run(failing, std::move(input)).outcome),
            (Failure{FailureCode::CommandFailed, "AccessibilityService/FocusText failed: Runner capability RPC failed: x"}));
}

dc::ApplicationActivationResult activation(std::string requested, dc::ApplicationActivationVerification verification) {
  return {std::move(requested), std::move(verification)};
}

TEST(RoutedActivate, SendsTheTrimmedBundleIdAndChecksTheAnswer) {
  using V = dc::ApplicationActivationVerification;
  struct Case {
    const char* name;
    kiv::network::RunnerCall<dc::ApplicationActivationResult> answer;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"verified", activation("Xmessage", V{V::VerifiedForeground{"Xmessage"}}), std::nullopt},
      {"mismatch", activation("Xmessage", V{V::ActivationOnlyForegroundMismatch{"Other"}}), std::nullopt},
      {"another id", activation("XMESSAGE", V{V::VerifiedForeground{"XMESSAGE"}}),
       "ActivateBundleId response changed the requested bundle id"},
      {"empty evidence", kiv::base::err(invalid_response("ActivateBundleId response contained empty verification evidence")),
       "ApplicationService/ActivateBundleId failed: Runner response is invalid: ActivateBundleId response contained "
       "empty verification evidence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRoutes routes;
    std::vector<std::pair<std::string, kiv::base::Duration>> sent;
    routes.script.activate_bundle_id = [&](const std::string& bundle_id, kiv::base::Duration settle) {
      sent.emplace_back(bundle_id, settle);
      return c.answer;
    };
    auto done = run(routes, targeted(input_for("app.activate"), ExecutionTarget::application(" Xmessage ")));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "Xmessage");
    EXPECT_EQ(sent[0].second, kiv::base::Duration::from_millis(150));
    EXPECT_TRUE(done.purposes.empty());
    if (c.failure) {
      EXPECT_EQ(failure_of(done.outcome), (Failure{FailureCode::CommandFailed, *c.failure}));
    } else {
      ASSERT_TRUE(done.outcome.ok()) << done.outcome.error().message;
      auto local = commands::app::activation_output(c.answer.value());
      EXPECT_EQ(done.outcome->value, local->value);
      EXPECT_EQ(fields_of(*done.outcome->report), fields_of(*local->report));
    }
  }
}

TEST(RoutedProbePermissions, ReportsTheProbeOrItsFailure) {
  ScriptedRoutes routes;
  dc::PermissionProbe probe;
  probe.accessibility = dc::PermissionStatus::Granted;
  routes.script.probe_permissions = [&] { return kiv::network::RunnerCall<dc::PermissionProbe>(probe); };
  auto done = run(routes, input_for("app.probePermissions"));
  ASSERT_TRUE(done.outcome.ok());
  EXPECT_EQ(done.outcome->value, commands::app::permission_probe_output(probe)->value);

  ScriptedRoutes failing;
  failing.script.probe_permissions = [] {
    return kiv::network::RunnerCall<dc::PermissionProbe>(
        kiv::base::err(invalid_response("ProbePermissions returned invalid accessibility status")));
  };
  EXPECT_EQ(failure_of(run(failing, input_for("app.probePermissions")).outcome).second,
            "PermissionService/ProbePermissions failed: Runner response is invalid: ProbePermissions returned invalid "
            "accessibility status");
}

// ---- overlays ---------------------------------------------------------

TEST(RoutedOverlay, ShowsThePlanOnTheRunner) {
  const std::vector<std::string> words = {"overlay.clickTarget", "--x", "10", "--y", "20", "--width", "30", "--height", "40", "--hold-duration-ms", "1500"};
  ScriptedRoutes routes;
  std::vector<kiv::driver_overlay_common::ShowOptions> shown;
  routes.script.show_overlay = [&](const kiv::driver_overlay_common::Overlay&,
                                   const kiv::driver_overlay_common::ShowOptions& options) {
    shown.push_back(options);
    return kiv::base::Status<RunnerCallError>(kiv::base::Ok{});
  };
  auto done = run(routes, parsed(words));
  ASSERT_TRUE(done.outcome.ok()) << done.outcome.error().message;
  auto plan = commands::overlay::plan_overlay(parsed(words)).value();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], plan.options);
  auto fields = fields_of(*done.outcome->report);
  EXPECT_EQ(fields, fields_of(*commands::overlay::selected_overlay_output(plan, true).report));
  EXPECT_EQ(fields.front().second, "ClickTarget");
  EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{"Overlay", "shown"}));

  ScriptedRoutes failing;
  failing.script.show_overlay = [](const kiv::driver_overlay_common::Overlay&,
                                   const kiv::driver_overlay_common::ShowOptions&) {
    return kiv::base::Status<RunnerCallError>(kiv::base::err(status_error("Runner capability RPC failed: x")));
  };
  EXPECT_EQ(failure_of(run(failing, parsed(words)).outcome),
            (Failure{FailureCode::CommandFailed, "OverlayService/ShowOverlay failed: Runner capability RPC failed: x"}));
}

// ---- media ------------------------------------------------------------

media::NowPlayingState playing(bool is_playing) {
  media::NowPlayingState state;
  state.present = true;
  state.is_playing = is_playing;
  state.title = "Song";
  return state;
}

TEST(RoutedMedia, EachCommandCallsItsOwnOperation) {
  struct Case {
    const char* id;
    const char* call;
    const char* word;
  };
  const Case cases[] = {{"mediaControl.play", "Play", "play"},
                        {"mediaControl.pause", "Pause", "pause"},
                        {"mediaControl.togglePlayPause", "TogglePlayPause", "toggle"},
                        {"mediaControl.next", "NextTrack", "next"},
                        {"mediaControl.previous", "PreviousTrack", "previous"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ScriptedRoutes routes;
    auto outcome = [&c] {
      media::MediaControlOutcome out;
      out.command = c.word;
      out.before.present = true;
      out.after.present = false;
      out.verified = false;
      return kiv::network::RunnerCall<media::MediaControlOutcome>(out);
    };
    routes.script.play_media = outcome;
    routes.script.pause_media = outcome;
    routes.script.toggle_play_pause = outcome;
    routes.script.next_track = outcome;
    routes.script.previous_track = outcome;
    auto done = run(routes, input_for(c.id));
    ASSERT_TRUE(done.outcome.ok()) << done.outcome.error().message;
    EXPECT_EQ(routes.script.calls, (Calls{"open " + std::string(c.id), c.call}));
    auto fields = fields_of(*done.outcome->report);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"Command", c.word}));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"Verified", "no"}));

    ScriptedRoutes failing;
    auto error = [] {
      return kiv::network::RunnerCall<media::MediaControlOutcome>(
          kiv::base::err(invalid_response("media control response omitted outcome")));
    };
    failing.script.play_media = error;
    failing.script.pause_media = error;
    failing.script.toggle_play_pause = error;
    failing.script.next_track = error;
    failing.script.previous_track = error;
    EXPECT_EQ(failure_of(run(failing, input_for(c.id)).outcome).second,
              "MediaControlService/" + std::string(c.call) +
                  " failed: Runner response is invalid: media control response omitted outcome");
  }
}

TEST(RoutedMedia, NowPlayingIsReportedAsInProcess) {
  for (const auto& state : {playing(true), media::NowPlayingState{}}) {
    ScriptedRoutes routes;
    routes.script.now_playing = [&] { return kiv::network::RunnerCall<media::NowPlayingState>(state); };
    auto done = run(routes, input_for("mediaControl.nowPlaying"));
    ASSERT_TRUE(done.outcome.ok());
    auto local = commands::media_control::now_playing_state_output(state);
    EXPECT_EQ(done.outcome->value, local->value);
    EXPECT_EQ(fields_of(*done.outcome->report), fields_of(*local->report));
  }
  ScriptedRoutes failing;
  failing.script.now_playing = [] {
    return kiv::network::RunnerCall<media::NowPlayingState>(
        kiv::base::err(invalid_response("GetNowPlaying returned non-finite elapsed_seconds")));
  };
  EXPECT_EQ(failure_of(run(failing, input_for("mediaControl.nowPlaying")).outcome),
            (Failure{FailureCode::CommandFailed,
                     "MediaControlService/GetNowPlaying failed: Runner response is invalid: GetNowPlaying returned "
                     "non-finite elapsed_seconds"}));
}

}  // namespace
}  // namespace kiv::cli_invoke::runner
