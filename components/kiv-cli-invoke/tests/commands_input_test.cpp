// The input action report and its recording, and input.clickPoint and
// input.moveMouse over recorded native calls and scripted listings.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "commands_fixtures.hpp"
#include "listed_window.hpp"
#include "keeping_store.hpp"
#include "kiv/cli_invoke/commands/input.hpp"
#include "kiv/driver_macos/fake_capture_library.hpp"
#include "kiv/driver_macos/recording_input_calls.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::cli_invoke::commands {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using namespace kiv::tracing;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::InputAttempt;
using kiv::driver_common::InputDeliveryPath;
using Lines = std::vector<std::string>;

InputAttempt attempt(InputDeliveryPath path, bool succeeded, std::optional<std::string> message = std::nullopt) {
  return InputAttempt{path, succeeded, std::move(message)};
}

TEST(InputReport, RowsTable) {
  const auto mouse = InputDeliveryPath::WindowTargetedMouse;
  const auto events = InputDeliveryPath::ForegroundSystemEvents;
  InputActionResult none;
  none.selected_path = InputDeliveryPath::Noop;
  InputActionResult fallback;
  fallback.selected_path = events;
  fallback.attempts = {attempt(mouse, false, "window gone"), attempt(events, true)};
  fallback.verified = true;
  fallback.focus_disturbance = kiv::driver_common::DisturbanceLevel::Foreground;
  InputActionResult silent_first;
  silent_first.selected_path = InputDeliveryPath::Unsupported;
  silent_first.attempts = {attempt(mouse, false), attempt(events, false, "no events")};

  struct Case {
    const char* name;
    InputActionResult result;
    Fields fields;
  };
  const Case cases[] = {
      {"no attempts", none,
       {{"Delivery", "delivered"}, {"Verification", "delivery_only"}, {"Path", "noop"}, {"Attempts", "0"},
        {"Mouse disturbance", "none"}, {"Focus disturbance", "none"}, {"Clipboard disturbance", "none"}}},
      {"fallback", fallback,
       {{"Delivery", "delivered"}, {"Verification", "verified"}, {"Path", "foreground_system_events"},
        {"Attempts", "2"}, {"Mouse disturbance", "none"}, {"Focus disturbance", "foreground"},
        {"Clipboard disturbance", "none"}, {"Fallback reason", "window gone"}}},
      {"first failure without a message", silent_first,
       {{"Delivery", "delivered"}, {"Verification", "delivery_only"}, {"Path", "unsupported"}, {"Attempts", "2"},
        {"Mouse disturbance", "none"}, {"Focus disturbance", "none"}, {"Clipboard disturbance", "none"}}},
  };
  for (const Case& c : cases) {
    InvokeReport report;
    report.fields = input::input_action_report_fields(c.result);
    EXPECT_EQ(fields_of(report), c.fields) << c.name;
    auto output = input::input_action_output(c.result);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(fields_of(*output->report), c.fields) << c.name;
    EXPECT_TRUE(output->value.has_value());
  }
  const InvokeCommandOutput dry = input::validation_only_output();
  EXPECT_EQ(fields_of(*dry.report), (Fields{{"Delivery", "not_performed"}, {"Verification", "validation_only"}}));
  EXPECT_FALSE(dry.value.has_value());
  EXPECT_TRUE(dry.artifacts.empty());
}

TEST(InputRecording, ValidResultsBecomeArtifactsAndInvalidOnesEvents) {
  InputActionResult valid = InputActionResult::single_success(InputDeliveryPath::ForegroundSystemEvents);
  InputActionResult invalid = valid;
  invalid.attempts[0].path = InputDeliveryPath::WindowTargetedMouse;

  auto store = std::make_shared<KeepingStore>();
  recorded(store, [&] {
    input::emit_input_action_result(valid);
    input::emit_input_action_result(invalid);
    return 0;
  });
  EXPECT_EQ(store->purposes, Lines{"kiv.driver.input_action_result"});
  ASSERT_EQ(store->events.size(), 1u);
  EXPECT_EQ(store->events[0],
            "kiv.invoke.artifact_preparation_failed "
            R"({"error":"kiv.driver.input_action_result failed domain validation: successful input attempt must )"
            R"(match selected_path","purpose":"kiv.driver.input_action_result"})");

  // Without a recording scope nothing at all is written.
  auto quiet = std::make_shared<KeepingStore>();
  Dispatch dispatch = DispatchBuilder().tracing_store(quiet).build().value();
  with_default(dispatch, [&] {
    input::emit_input_action_result(valid);
    input::emit_input_action_result(invalid);
  });
  (void)dispatch.flush();
  EXPECT_TRUE(quiet->purposes.empty());
  EXPECT_TRUE(quiet->events.empty());
}

// One desktop: a display at (0,0) 1600x900 with id 3, an 800x600 window
// 4242 of pid 31 at (100,50), all reached through fakes.
class Pointer : public ::testing::Test {
 protected:
  Pointer() {
    library->monitor_list = std::vector<kiv::driver_macos::LibraryMonitor>{
        kiv::driver_macos::FakeCaptureLibrary::monitor(3, 0, 0, 1600, 900, true)};
    kiv::driver_macos::WindowApiBackends backends;
    backends.list_windows = [](const kiv::driver_macos::native::NativeWindowListRequest&) {
      return listing_of({"Xev", 31, 4242, "KIVXEV", 100, 50, 800, 600});
    };
    backends.input = calls;
    backends.foreground = std::make_shared<NoForeground>();
    windows.emplace(std::move(backends));
  }

  struct NoForeground final : kiv::driver_macos::foreground::ForegroundControl {
    kiv::base::Status<kiv::driver_common::DriverError> bring_to_front(
      const kiv::driver_macos::foreground::ForegroundRequest&) override {
      return kiv::base::Ok{};
    }
    kiv::base::Status<std::string> check_activation() override { return kiv::base::Ok{}; }
  };

  InvokeOutcome click(ArgumentMap args, std::optional<ExecutionTarget> target = std::nullopt, bool dry_run = false) {
    InvokeCommandInput input = input_for("input.clickPoint", std::move(args));
    input.target = std::move(target);
    input.dry_run = dry_run;
    const kiv::driver_macos::InputApi pointer(kiv::driver_macos::session::InputBackends{calls, nullptr});
    const kiv::driver_macos::DisplayApi displays;
    return click_point_body(std::move(input), PointerFacades{pointer, *windows, *windows, displays});
  }

  std::shared_ptr<kiv::driver_macos::FakeCaptureLibrary> library =
      std::make_shared<kiv::driver_macos::FakeCaptureLibrary>();
  kiv::driver_macos::ScopedCaptureLibrary installed{library};
  std::shared_ptr<kiv::driver_macos::RecordingInputCalls> calls =
      std::make_shared<kiv::driver_macos::RecordingInputCalls>();
  std::optional<kiv::driver_macos::WindowApi> windows;
};

TEST_F(Pointer, ClickPointRefusalsTable) {
  const auto app = ExecutionTarget::application("com.apple.TextEdit");
  const auto window = ExecutionTarget::window("4242");
  const auto display = ExecutionTarget::display("3");
  struct Case {
    ArgumentMap extra;
    std::optional<ExecutionTarget> target;
    std::string message;
  };
  const Case cases[] = {
      {{{"relative-to", "screen"}}, app, "input.clickPoint --target kind is incompatible with --relative-to screen"},
      {{{"relative-to", "window"}}, std::nullopt, "input.clickPoint --relative-to window requires --target app: or window:"},
      {{{"relative-to", "window"}}, display, "input.clickPoint --target kind is incompatible with --relative-to window"},
      {{{"relative-to", "display"}}, std::nullopt, "input.clickPoint --relative-to display requires --target display:"},
      {{{"relative-to", "display"}}, window, "input.clickPoint --target kind is incompatible with --relative-to display"},
      {{{"relative-to", "screen"}, {"normalized", "true"}, {"input-policy", "foreground-preferred"}}, std::nullopt,
       "input.clickPoint --normalized is valid only relative to a window or display"},
      {{{"input-policy", "background-only"}}, display, "input.clickPoint --input-policy is valid only with --relative-to window"},
      {{{"title", "Report"}}, window, "input.clickPoint --title requires --target app:"},
      {{{"title", "Report"}}, std::nullopt, "input.clickPoint --title requires --target app:"},
      {{{"x", "inf"}}, std::nullopt, "input.clickPoint requires finite coordinates"},
      {{{"y", "NaN"}}, window, "input.clickPoint requires finite coordinates"},
      {{{"x", "1.0001"}, {"normalized", "true"}}, window, "input.clickPoint --normalized coordinates must be within 0..=1"},
      {{{"click-count", "3"}, {"click-interval-ms", "0"}}, std::nullopt,
       "input.clickPoint requires a positive --click-interval-ms for repeated clicks"},
      {{{"click-count", "2"}, {"click-interval-ms", "60001"}}, std::nullopt,
       "input.clickPoint --click-interval-ms must not exceed 60000"},
      {{{"x", "800.5"}, {"y", "10"}}, window, "input.clickPoint point 800.5,10 is outside target window bounds 0..=800,0..=600"},
      {{{"x", "-0.5"}}, display, "input.clickPoint point -0.5,2 is outside target display bounds 0..=1600,0..=900"},
      {{}, ExecutionTarget::window("04242"), "input.clickPoint could not find window target \"04242\""},
      {{}, ExecutionTarget::display("03"), "input.clickPoint could not find display target \"03\""},
  };
  for (const Case& c : cases) {
    ArgumentMap args{{"x", "1"}, {"y", "2"}};
    for (const auto& [key, value] : c.extra) args[key] = value;
    for (bool dry_run : {true, false}) {
      InvokeOutcome outcome = click(args, c.target, dry_run);
      EXPECT_EQ(failure_of(outcome), std::pair(FailureCode::CommandFailed, c.message)) << c.message;
    }
  }
  EXPECT_TRUE(calls->log().empty());
  // A single click ignores its interval; a title with an app target is fine.
  EXPECT_TRUE(click({{"x", "1"}, {"y", "2"}, {"click-count", "1"}, {"click-interval-ms", "0"}}, std::nullopt, true).ok());
  EXPECT_TRUE(click({{"x", "1"}, {"y", "2"}, {"click-count", "2"}, {"click-interval-ms", "60000"}}, std::nullopt, true).ok());
}

TEST_F(Pointer, ClickPointDeliversThroughTheBasis) {
  struct Case {
    const char* name;
    ArgumentMap args;
    std::optional<ExecutionTarget> target;
    Lines calls;
    Fields tail;  // the rows after the action rows
  };
  const Case cases[] = {
      {"screen", {{"x", "1032.5"}, {"y", "1212"}}, std::nullopt, {"click_point 1032.5 1212 0 1 0"},
       {{"Relative to", "screen"}, {"Screen point", "1032.5,1212.0"}}},
      {"screen double", {{"x", "5"}, {"y", "6"}, {"click-count", "2"}}, std::nullopt, {"click_point 5 6 0 2 75"},
       {{"Relative to", "screen"}, {"Screen point", "5.0,6.0"}}},
      {"display", {{"x", "100"}, {"y", "80"}}, ExecutionTarget::display("3"), {"click_point 100 80 0 1 0"},
       {{"Relative to", "display"}, {"Screen point", "100.0,80.0"}, {"Display ID", "3"}}},
      {"window normalized, background",
       {{"x", "0.5"}, {"y", "0.5"}, {"normalized", "true"}, {"input-policy", "background-only"}},
       ExecutionTarget::window("4242"),
       {"click_window_point pid=31 window=4242 screen=500,350 local=400,300 button=0 count=1 interval=0 strategy=0"},
       {{"Relative to", "window"}, {"Screen point", "500.0,350.0"}, {"Window ID", "4242"}}},
      // The far corner is the window's last pixel, not the first one past it.
      {"window triple click at the far corner",
       {{"x", "1"}, {"y", "1"}, {"normalized", "true"}, {"click-count", "3"}, {"click-interval-ms", "100"}},
       ExecutionTarget::window("4242"),
       {"click_window_point pid=31 window=4242 screen=899,649 local=799,599 button=0 count=3 interval=100 strategy=1"},
       {{"Relative to", "window"}, {"Screen point", "899.0,649.0"}, {"Window ID", "4242"}}},
      {"window width itself", {{"x", "800"}, {"y", "599.5"}, {"input-policy", "foreground-preferred"}},
       ExecutionTarget::window("4242"),
       {"validate_input_target 31 4242 focus", "confirm_input_focus 31 4242", "sleep 50ms",
        "click_point 899 649 0 1 0"},
       {{"Relative to", "window"}, {"Screen point", "899.0,649.0"}, {"Window ID", "4242"}}},
      {"display right edge", {{"x", "1"}, {"y", "0.5"}, {"normalized", "true"}}, ExecutionTarget::display("3"),
       {"click_point 1599 450 0 1 0"},
       {{"Relative to", "display"}, {"Screen point", "1599.0,450.0"}, {"Display ID", "3"}}},
      {"app target, foreground", {{"x", "10"}, {"y", "20"}, {"input-policy", "foreground-preferred"}},
       ExecutionTarget::application("Xev"),
       {"validate_input_target 31 4242 focus", "confirm_input_focus 31 4242", "sleep 50ms",
        "click_point 110 70 0 1 0"},
       {{"Relative to", "window"}, {"Screen point", "110.0,70.0"}, {"Window ID", "4242"}}},
  };
  for (const Case& c : cases) {
    auto store = std::make_shared<KeepingStore>();
    auto before = calls->log().size();
    InvokeOutcome dry = click(c.args, c.target, true);
    ASSERT_TRUE(dry.ok()) << c.name << ": " << dry.error().message;
    Fields dry_fields{{"Delivery", "not_performed"}, {"Verification", "validation_only"}};
    dry_fields.insert(dry_fields.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(fields_of(*dry->report), dry_fields) << c.name;
    EXPECT_TRUE((*dry->value)["action"].is_null()) << c.name;
    EXPECT_EQ(calls->log().size(), before) << c.name;

    InvokeOutcome outcome = recorded(store, [&] { return click(c.args, c.target); });
    ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.error().message;
    Lines log = calls->log();
    EXPECT_EQ(Lines(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()), c.calls) << c.name;
    Fields fields = fields_of(*outcome->report);
    EXPECT_EQ(Fields(fields.end() - static_cast<std::ptrdiff_t>(c.tail.size()), fields.end()), c.tail) << c.name;
    EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"Attempts", "1"})) << c.name;
    EXPECT_EQ(store->purposes, Lines{"kiv.driver.input_action_result"}) << c.name;
    EXPECT_TRUE(outcome->artifacts.empty());
    const base::Json& value = *outcome->value;
    EXPECT_EQ(value.contains("window"), c.tail.back().first == "Window ID") << c.name;
    EXPECT_EQ(value.contains("display"), c.tail.back().first == "Display ID") << c.name;
  }
}

TEST_F(Pointer, AFailedClickIsTheDriverTextAndRecordsNothing) {
  calls->fail("click_point", "failed to create mouse click event");
  auto store = std::make_shared<KeepingStore>();
  InvokeOutcome outcome = recorded(store, [&] { return click({{"x", "1"}, {"y", "2"}}); });
  EXPECT_EQ(failure_of(outcome),
            std::pair(FailureCode::CommandFailed,
                      std::string("macos native click_point failed: failed to create mouse click event; recovery=retry")));
  EXPECT_TRUE(store->purposes.empty());
  EXPECT_TRUE(store->events.empty());
}

TEST_F(Pointer, ACancelledClickClicksNothing) {
  InvokeCommandInput input = input_for("input.clickPoint", {{"x", "1"}, {"y", "2"}});
  CancellationToken token;
  input.cancellation = InvokeCancellation::from_token(token);
  token.cancel();
  const kiv::driver_macos::InputApi pointer(kiv::driver_macos::session::InputBackends{calls, nullptr});
  const kiv::driver_macos::DisplayApi displays;
  InvokeOutcome outcome = click_point_body(std::move(input), PointerFacades{pointer, *windows, *windows, displays});
  EXPECT_EQ(failure_of(outcome), std::pair(FailureCode::CommandFailed, std::string("invoke cancelled")));
  EXPECT_TRUE(calls->log().empty());
}

TEST_F(Pointer, MoveMouse) {
  const kiv::driver_macos::InputApi pointer(kiv::driver_macos::session::InputBackends{calls, nullptr});
  auto move = [&](ArgumentMap args, bool dry_run) {
    InvokeCommandInput input = input_for("input.moveMouse", std::move(args));
    input.dry_run = dry_run;
    return move_mouse_body(std::move(input), pointer);
  };
  for (bool dry_run : {true, false}) {
    for (auto [x, y] : {std::pair{"NaN", "5"}, std::pair{"1", "inf"}}) {
      EXPECT_EQ(failure_of(move({{"x", x}, {"y", y}}, dry_run)),
                std::pair(FailureCode::CommandFailed, std::string("input.moveMouse requires finite coordinates")));
    }
  }
  InvokeOutcome dry = move({{"x", "1032.5"}, {"y", "1212"}}, true);
  ASSERT_TRUE(dry.ok());
  EXPECT_EQ(fields_of(*dry->report), (Fields{{"Delivery", "not_performed"}, {"Verification", "validation_only"},
                                             {"Screen point", "1032.5,1212.0"}}));
  EXPECT_EQ(base::to_json_compact(*dry->value), R"({"action":null,"point":{"x":1032.5,"y":1212.0}})");
  EXPECT_TRUE(calls->log().empty());

  auto store = std::make_shared<KeepingStore>();
  InvokeOutcome moved = recorded(store, [&] { return move({{"x", "300"}, {"y", "200"}}, false); });
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_EQ(fields_of(*moved->report),
            (Fields{{"Delivery", "delivered"}, {"Verification", "delivery_only"}, {"Path", "foreground_system_events"},
                    {"Attempts", "1"}, {"Mouse disturbance", "temporary"}, {"Focus disturbance", "none"},
                    {"Clipboard disturbance", "none"}, {"Screen point", "300.0,200.0"}}));
  EXPECT_EQ(calls->log(), Lines{"move_point 300 200 0"});
  EXPECT_EQ(store->purposes, Lines{"kiv.driver.input_action_result"});
}

TEST(ClickOptions, CountIntervalAndStrategy) {
  using kiv::driver_common::Click;
  using kiv::driver_common::WindowClickStrategy;
  const auto ms = [](std::uint64_t n) { return kiv::base::Duration::from_millis(n); };
  struct Case {
    std::optional<std::uint8_t> count;
    std::optional<std::uint64_t> interval;
    Click click;
    WindowClickStrategy strategy;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, Click::single(), WindowClickStrategy::ChromiumCompatible},
      {1, 200, Click::single(), WindowClickStrategy::ChromiumCompatible},
      {2, std::nullopt, Click::double_click(ms(75)), WindowClickStrategy::ChromiumCompatible},
      {3, 0, Click::repeated(3, ms(0)), WindowClickStrategy::PidTargeted},
      {255, 10, Click::repeated(255, ms(10)), WindowClickStrategy::PidTargeted},
  };
  for (const Case& c : cases) {
    auto options = input::click_options(std::nullopt, c.count, c.interval);
    EXPECT_EQ(options.click, c.click);
    EXPECT_EQ(options.window_strategy, c.strategy);
    EXPECT_EQ(options.policy, kiv::driver_common::InputPolicy::BackgroundPreferred);
  }
}

TEST(ClickWindowSelector, TitleOrMainVisible) {
  auto with_title = input::click_window_selector("Xev", std::string("Report"));
  EXPECT_EQ(with_title.title, kiv::driver_common::TextMatcher::contains("Report"));
  EXPECT_FALSE(with_title.main_visible);
  for (std::optional<std::string> title : {std::optional<std::string>{}, std::optional<std::string>{"   "}}) {
    auto selector = input::click_window_selector("Xev", title);
    EXPECT_FALSE(selector.title.has_value());
    EXPECT_TRUE(selector.main_visible);
    EXPECT_EQ(selector.app->bundle_id, kiv::driver_common::TextMatcher::exact("Xev"));
  }
}

}  // namespace
}  // namespace kiv::cli_invoke::commands
