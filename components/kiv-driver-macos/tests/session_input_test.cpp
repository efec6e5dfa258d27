// Key names, input targets, recipient preparation, typing, pointer actions
// and the window-targeted click, over recorded native calls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/key_names.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/recording_input_calls.hpp"
#include "kiv/driver_macos/window_api.hpp"
#include "session_window_fakes.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::base::Duration;
using kiv::driver_common::Click;
using kiv::driver_common::ClickOptions;
using kiv::driver_common::DisturbanceLevel;
using kiv::driver_common::DriverError;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::InputDeliveryPath;
using kiv::driver_common::InputPolicy;
using kiv::driver_common::InputTarget;
using kiv::driver_common::TextSubmit;
using kiv::driver_common::TypeTextOptions;
using kiv::driver_common::Window;
using session::InputActivation;
using session::InputPreparation;
using session::InputRecipient;
using Lines = std::vector<std::string>;

struct Recorded {
  std::shared_ptr<RecordingInputCalls> calls = std::make_shared<RecordingInputCalls>();
  std::shared_ptr<test::RecordingForeground> foreground = std::make_shared<test::RecordingForeground>();
  session::InputBackends backends() const { return {calls, foreground}; }
};

Window window_of(std::string reference, std::optional<std::uint32_t> pid, double x = 0, double y = 0) {
  Window window;
  window.reference.id = std::move(reference);
  window.process_id = pid;
  window.frame = {{x, y}, {800, 600}};
  window.is_visible = true;
  return window;
}

TEST(InputTargetKeys, CombinationTable) {
  struct Case {
    std::vector<std::string> keys;
    std::variant<std::vector<std::int32_t>, std::string> expected;
  };
  const Case cases[] = {
      {{"tab"}, std::vector<std::int32_t>{48}},
      {{"Tab"}, std::vector<std::int32_t>{48}},
      {{" TAB "}, std::vector<std::int32_t>{48}},
      {{"Enter"}, std::vector<std::int32_t>{76}},
      {{"return"}, std::vector<std::int32_t>{36}},
      {{"F20"}, std::vector<std::int32_t>{90}},
      {{"A"}, std::vector<std::int32_t>{56, 0}},
      {{"shift", "a"}, std::vector<std::int32_t>{56, 0}},
      {{"A", "shift"}, std::vector<std::int32_t>{56, 0}},
      {{"ctrl", "shift", "x"}, std::vector<std::int32_t>{59, 56, 7}},
      {{"x", "ctrl"}, std::vector<std::int32_t>{59, 7}},
      {{"cmd", "?"}, std::vector<std::int32_t>{55, 56, 44}},
      {{"~"}, std::vector<std::int32_t>{56, 50}},
      {{"cmd", "command"}, std::string("duplicate key \"command\"")},
      {{"1", "!"}, std::string("duplicate key \"!\"")},
      {{"a", "A"}, std::string("duplicate key \"A\"")},
      {{"delete", "backspace"}, std::string("duplicate key \"backspace\"")},
      {{""}, std::string("invalid key \"\"; expected one key name or ANSI character")},
      {{"  "}, std::string("invalid key \"  \"; expected one key name or ANSI character")},
      {{" "}, std::string("invalid key \" \"; expected one key name or ANSI character")},
      {{"ab"}, std::string("invalid key \"ab\"; expected one key name or ANSI character")},
      {{"é"}, std::string("unsupported macOS shortcut key é")},
  };
  for (const Case& c : cases) {
    auto combination = session::key_combination(c.keys);
    const std::string shown = ::testing::PrintToString(c.keys);
    if (const auto* codes = std::get_if<std::vector<std::int32_t>>(&c.expected)) {
      ASSERT_TRUE(combination.ok()) << shown << ": " << combination.error().to_string();
      EXPECT_EQ(*combination, *codes) << shown;
    } else {
      ASSERT_FALSE(combination.ok()) << shown;
      EXPECT_EQ(combination.error(), session::invalid_input(std::get<std::string>(c.expected))) << shown;
    }
  }
}

TEST(InputTargetKeys, EveryPrintableCharacterHasAKey) {
  for (char c = '!'; c <= '~'; ++c) EXPECT_TRUE(session::character_key_code(c).has_value()) << c;
  EXPECT_FALSE(session::character_key_code(' ').has_value());
}

TEST(InputTargetResolution, TargetTable) {
  struct Case {
    const char* name;
    InputTarget target;
    std::int64_t application_pid;
    std::variant<InputRecipient, DriverError> expected;
  };
  const Case cases[] = {
      {"application", {InputTarget::ApplicationBundleId{"com.x"}}, 77, InputRecipient{77, 0}},
      {"two instances", {InputTarget::ApplicationBundleId{"com.x"}}, -1,
       session::invalid_input("application \"com.x\" has multiple running instances; select a window")},
      {"no instance", {InputTarget::ApplicationBundleId{"com.x"}}, 0, session::not_found("running application \"com.x\"")},
      {"negative pid", {InputTarget::ApplicationBundleId{"com.x"}}, -7, session::backend("invalid running application pid")},
      {"desktop did not answer", {InputTarget::ApplicationBundleId{"com.x"}}, -2,
       session::backend("the desktop did not answer while its running applications were listed; recovery=check that "
                        "the X server is responsive and not grabbed by another client, then retry")},
      {"desktop out of reach", {InputTarget::ApplicationBundleId{"com.x"}}, -3,
       session::backend("the desktop's running applications cannot be listed: its X display cannot be reached; "
                        "recovery=set DISPLAY to a running X server and retry")},
      {"blank bundle", {InputTarget::ApplicationBundleId{"  "}}, 77,
       session::invalid_input("application bundle id must not be empty")},
      {"foreground", {InputTarget::Foreground{}}, 77, session::invalid_input("foreground input has no resolved recipient")},
      {"window", {InputTarget::Window{window_of("4242", 31)}}, 0, InputRecipient{31, 4242}},
      {"window of pid 0", {InputTarget::Window{window_of("4242", 0)}}, 0,
       session::invalid_input("window input requires a positive native window id and process id")},
      {"window number 0", {InputTarget::Window{window_of("0", 31)}}, 0,
       session::invalid_input("window input requires a positive native window id and process id")},
      {"window number beyond 32 bits", {InputTarget::Window{window_of("4294967296", 31)}}, 0,
       session::invalid_input("window input requires a positive native window id and process id")},
      {"window without pid", {InputTarget::Window{window_of("", std::nullopt)}}, 0,
       session::invalid_input("window is missing an owner process id")},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    recorded.calls->application_pid = c.application_pid;
    auto recipient = session::resolve_input_target(c.target, recorded.backends());
    if (const auto* expected = std::get_if<InputRecipient>(&c.expected)) {
      ASSERT_TRUE(recipient.ok()) << c.name << ": " << recipient.error().to_string();
      EXPECT_EQ(*recipient, *expected) << c.name;
    } else {
      ASSERT_FALSE(recipient.ok()) << c.name;
      EXPECT_EQ(recipient.error(), std::get<DriverError>(c.expected)) << c.name;
    }
  }
  // A blank window reference fails with the window-number text.
  Recorded recorded;
  auto blank = session::resolve_input_target({InputTarget::Window{window_of(" ", 31)}}, recorded.backends());
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().category(), kiv::driver_common::DriverErrorCategory::InvalidInput);
}

TEST(InputTargetResolution, PreparationTable) {
  const auto front = [](std::uint64_t wait_ms) {
    InputPreparation preparation;
    preparation.activation = {InputActivation::BringToFront{Duration::from_millis(wait_ms)}};
    return preparation;
  };
  InputPreparation guarded;
  guarded.focus_guard = true;
  InputPreparation without_raise;
  without_raise.activation = {InputActivation::FocusWithoutRaise{}};
  InputPreparation restore = front(0);
  restore.foreground_restore = true;
  InputPreparation settled;
  settled.settle = Duration::from_millis(20);

  struct Case {
    const char* name;
    InputPreparation preparation;
    std::optional<std::string> failing;  // the native operation that fails
    std::optional<std::string> error;
    Lines calls;
    std::size_t activations;
  };
  const Case cases[] = {
      {"focus guard", guarded, std::nullopt, "focus_guard is not supported by this driver", {}, 0},
      {"focus without raise", without_raise, std::nullopt, "focus_without_raise is not supported by this driver", {}, 0},
      {"foreground restore", restore, std::nullopt, "foreground_restore is not supported by this driver", {}, 0},
      {"validate only", InputPreparation{}, std::nullopt, std::nullopt, {"validate_input_target 31 4242"}, 0},
      {"validate only, settle", settled, std::nullopt, std::nullopt, {"validate_input_target 31 4242", "sleep 20ms"}, 0},
      {"bring to front", front(50), std::nullopt, std::nullopt,
       {"validate_input_target 31 4242 focus", "confirm_input_focus 31 4242", "sleep 50ms"}, 1},
      {"stale target", front(50), "validate_input_target",
       "macos native validate_input_target failed: target window or owner is stale; recovery=retry",
       {"validate_input_target 31 4242 focus"}, 0},
      {"focus not confirmed", front(50), "confirm_input_focus",
       "macos native confirm_input_focus failed: target activation or window focus was not confirmed; recovery=retry",
       {"validate_input_target 31 4242 focus", "confirm_input_focus 31 4242"}, 1},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    if (c.failing) {
      recorded.calls->fail(*c.failing, c.failing->starts_with("validate")
                                           ? "target window or owner is stale"
                                           : "target activation or window focus was not confirmed");
    }
    auto prepared = session::prepare_input_recipient(31, 4242, c.preparation, recorded.backends());
    EXPECT_EQ(prepared.ok(), !c.error) << c.name;
    if (c.error && !prepared.ok()) {
      EXPECT_EQ(prepared.error().to_string(), *c.error) << c.name;
    }
    EXPECT_EQ(recorded.calls->log(), c.calls) << c.name;
    ASSERT_EQ(recorded.foreground->requests.size(), c.activations) << c.name;
    if (c.activations) {
      EXPECT_EQ(recorded.foreground->requests[0], foreground::ForegroundRequest::for_process(31)) << c.name;
      EXPECT_EQ(recorded.foreground->requests[0].script,
                "tell application \"System Events\" to set frontmost of first application process whose unix id "
                "is 31 to true");
    }
  }
}

TEST(InputTargetResolution, RefusedActivationIsTheBackendText) {
  Recorded recorded;
  recorded.foreground->refusal = "no window of process 31 to activate";
  InputPreparation preparation;
  preparation.activation = {InputActivation::BringToFront{Duration::from_millis(50)}};
  auto prepared = session::prepare_input_recipient(31, 0, preparation, recorded.backends());
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), session::backend("application activation failed: no window of process 31 to activate"));
  EXPECT_EQ(recorded.calls->log(), Lines{"validate_input_target 31 0 focus"});
}

TEST(InputTargetTyping, TypeTextTable) {
  TypeTextOptions replace;
  replace.replace_existing = true;
  replace.submit = TextSubmit::Return;
  replace.policy = InputPolicy::ForegroundPreferred;
  TypeTextOptions slow;
  slow.inter_char_delay = Duration::from_nanos(1'999'900);
  slow.settle = Duration::from_millis(30);
  TypeTextOptions search;
  search.submit = TextSubmit::Search;
  TypeTextOptions background;
  background.policy = InputPolicy::BackgroundOnly;

  struct Case {
    const char* name;
    TypeTextOptions options;
    std::optional<std::string> failing;
    std::optional<std::string> error;
    Lines calls;
  };
  const Case cases[] = {
      {"replace and submit", replace, std::nullopt, std::nullopt,
       {"hotkey_foreground 0 ctrl", "sleep 50ms", "press_key_foreground 51", "sleep 50ms",
        "type_text_foreground \"Grüße\" 8ms", "sleep 50ms", "press_key_foreground 36"}},
      {"1.9999 ms delay, settle", slow, std::nullopt, std::nullopt,
       {"type_text_foreground \"Grüße\" 1ms", "sleep 30ms"}},
      {"search", search, std::nullopt, "text submit Search is not supported by the macOS desktop driver yet", {}},
      {"background only", background, std::nullopt, "foreground type_text cannot use background_only input policy", {}},
      {"failed select-all", replace, "hotkey_foreground",
       "macos native hotkey_foreground failed: no keyboard; recovery=retry", {"hotkey_foreground 0 ctrl"}},
      {"failed text", replace, "type_text_foreground",
       "macos native type_text_foreground failed: no keyboard; recovery=retry",
       {"hotkey_foreground 0 ctrl", "sleep 50ms", "press_key_foreground 51", "sleep 50ms",
        "type_text_foreground \"Grüße\" 8ms"}},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    if (c.failing) recorded.calls->fail(*c.failing, "no keyboard");
    auto typed = InputApi(recorded.backends()).type_text("Grüße", c.options);
    EXPECT_EQ(recorded.calls->log(), c.calls) << c.name;
    if (c.error) {
      ASSERT_FALSE(typed.ok()) << c.name;
      EXPECT_EQ(typed.error().to_string(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(typed.ok()) << c.name << ": " << typed.error().to_string();
    // The desktop reads the focus as each key goes: a text typed whole left it alone.
    InputActionResult expected = InputActionResult::single_success(InputDeliveryPath::ForegroundSystemEvents);
    EXPECT_EQ(*typed, expected) << c.name;
  }
}

TEST(InputTargetTyping, PlanOfEachSubmit) {
  TypeTextOptions options;
  options.inter_char_delay = Duration::from_millis(3);
  for (auto [submit, press] : {std::pair{TextSubmit::No, false}, std::pair{TextSubmit::Return, true}}) {
    options.submit = submit;
    EXPECT_EQ(session::type_text_parts(options).value(), (session::TypeTextPlan{press, 36, 3}));
  }
  for (TextSubmit refused : {TextSubmit::Done, TextSubmit::Go}) {
    options.submit = refused;
    EXPECT_EQ(session::type_text_parts(options).error().to_string(),
              "text submit " + std::string(kiv::driver_common::debug_name(refused)) +
                  " is not supported by the macOS desktop driver yet");
  }
  options.submit = TextSubmit::No;
  options.inter_char_delay = Duration::max();
  EXPECT_EQ(session::type_text_parts(options).error(),
            session::invalid_input("duration too large: out of range integral type conversion attempted"));
}

TEST(SessionPointer, ClickPartsTable) {
  struct Case {
    Click click;
    std::variant<session::ClickParts, std::string> expected;
  };
  const Case cases[] = {
      {Click::single(), session::ClickParts{1, 0}},
      {Click::double_click(Duration::from_millis(0)), session::ClickParts{2, 0}},
      {Click::double_click(Duration::from_micros(1500)), session::ClickParts{2, 1}},
      {Click::repeated(3, Duration::from_millis(100)), session::ClickParts{3, 100}},
      {Click::repeated(255, Duration::from_secs(60)), session::ClickParts{255, 60000}},
      {Click::repeated(0, Duration::from_millis(100)), std::string("repeated click count must be greater than zero")},
      {Click::repeated(2, Duration::from_nanos(60'000'000'001)), std::string("click interval must not exceed 60 seconds")},
      {Click::double_click(Duration::max()),
       std::string("duration too large: out of range integral type conversion attempted")},
  };
  for (const Case& c : cases) {
    auto parts = session::click_parts(c.click);
    if (const auto* expected = std::get_if<session::ClickParts>(&c.expected)) {
      ASSERT_TRUE(parts.ok()) << parts.error().to_string();
      EXPECT_EQ(*parts, *expected);
    } else {
      ASSERT_FALSE(parts.ok());
      EXPECT_EQ(parts.error(), session::invalid_input(std::get<std::string>(c.expected)));
    }
  }
}

TEST(SessionPointer, ActionsAndTheirEvidence) {
  Recorded recorded;
  const InputApi pointer(recorded.backends());
  auto moved = pointer.move_to(300, 200.5);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ((std::pair{moved->mouse_disturbance, moved->focus_disturbance}),
            (std::pair{DisturbanceLevel::Temporary, DisturbanceLevel::None}));
  auto clicked = pointer.click_at(Click::double_click(Duration::zero()), 10, 20);
  ASSERT_TRUE(clicked.ok());
  EXPECT_EQ((std::pair{clicked->mouse_disturbance, clicked->focus_disturbance}),
            (std::pair{DisturbanceLevel::Temporary, DisturbanceLevel::Unknown}));
  EXPECT_EQ(clicked->attempts.size(), 1u);
  EXPECT_EQ(clicked->selected_path, InputDeliveryPath::ForegroundSystemEvents);
  auto repeated = pointer.click_at(Click::repeated(3, Duration::from_millis(100)), 1.5, 2);
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(repeated->attempts.size(), 1u);
  auto refused = pointer.click_at(Click::repeated(0, Duration::from_millis(100)), 1, 2);
  EXPECT_FALSE(refused.ok());
  recorded.calls->location.x = 12.5;
  recorded.calls->location.y = 7;
  EXPECT_EQ(pointer.current_position().value(), (kiv::driver_common::Point{12.5, 7}));
  EXPECT_EQ(recorded.calls->log(), (Lines{"move_point 300 200.5 0", "click_point 10 20 0 2 0",
                                          "click_point 1.5 2 0 3 100", "current_mouse_location"}));

  recorded.calls->fail("click_point", "failed to create mouse click event");
  auto failed = pointer.click_at(Click::single(), 1, 2);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), session::backend("macos native click_point failed: failed to create mouse click event; "
                                             "recovery=retry"));
  recorded.calls->fail("move_point", "failed to create mouse move event");
  EXPECT_EQ(pointer.move_to(1, 2).error().to_string(),
            "macos native move_point failed: failed to create mouse move event; recovery=retry");
}

// The desktop lists window 4242 of pid 31 with its client area's corner at
// `corner`; none: the window is gone.
WindowApi window_api(const Recorded& recorded,
                     std::optional<std::pair<std::int64_t, std::int64_t>> corner = std::pair{100, 200}) {
  WindowApiBackends backends;
  backends.input = recorded.calls;
  backends.foreground = recorded.foreground;
  backends.list_windows = [corner](const native::NativeWindowListRequest&) {
    native::NativeWindowListResponse listing;
    if (!corner) return listing;
    listing.app_names = {"Xev"};
    listing.owner_pids = {31};
    listing.owner_bundle_ids = {"Xev"};
    listing.window_numbers = {4242};
    listing.layers = {0};
    listing.titles = {"KIVXEV"};
    listing.x_values = {corner->first};
    listing.y_values = {corner->second};
    listing.width_values = {400};
    listing.height_values = {300};
    return listing;
  };
  return WindowApi(std::move(backends));
}

TEST(SessionWindowClick, BackgroundPoliciesPostToTheWindow) {
  ClickOptions options;
  options.click = Click::double_click(Duration::from_millis(75));
  Lines first;
  for (InputPolicy policy : {InputPolicy::BackgroundOnly, InputPolicy::BackgroundPreferred}) {
    Recorded recorded;
    WindowApi windows = window_api(recorded);
    options.policy = policy;
    auto clicked = windows.click(window_of("4242", 31, 100, 200), options, 10, 20);
    ASSERT_TRUE(clicked.ok()) << clicked.error().to_string();
    EXPECT_EQ(*clicked, InputActionResult::single_success(InputDeliveryPath::WindowTargetedMouse));
    EXPECT_EQ(recorded.calls->log(),
              Lines{"click_window_point pid=31 window=4242 screen=110,220 local=10,20 button=0 count=2 interval=75 "
                    "strategy=0"});
    EXPECT_TRUE(recorded.foreground->requests.empty());
    if (first.empty()) first = recorded.calls->log();
    EXPECT_EQ(recorded.calls->log(), first);
  }
}

TEST(SessionWindowClick, FailuresBeforeAndInTheNativeCall) {
  ClickOptions options;
  struct Case {
    const char* name;
    Window window;
    Click click;
    std::optional<std::string> failing;
    std::string error;
    std::size_t calls;
  };
  const Case cases[] = {
      {"no pid", window_of("4242", std::nullopt), Click::single(), std::nullopt,
       "window is missing an owner process id", 0},
      {"reference not a number", window_of("abc", 31), Click::single(), std::nullopt, "", 0},
      {"count 0", window_of("4242", 31), Click::repeated(0, Duration::from_millis(5)), std::nullopt,
       "repeated click count must be greater than zero", 0},
      {"native failure", window_of("4242", 31), Click::single(), "click_window_point",
       "macos native click_window_point failed: unsupported window click strategy; recovery=retry", 1},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    if (c.failing) recorded.calls->fail(*c.failing, "unsupported window click strategy");
    WindowApi windows = window_api(recorded);
    options.click = c.click;
    auto clicked = windows.click(c.window, options, 1, 1);
    ASSERT_FALSE(clicked.ok()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(clicked.error().to_string(), c.error) << c.name;
    }
    EXPECT_EQ(recorded.calls->log().size(), c.calls) << c.name;
  }
}

TEST(SessionWindowClick, ForegroundPreferredPreparesThenClicksThePointer) {
  Recorded recorded;
  WindowApi windows = window_api(recorded);
  ClickOptions options;
  options.policy = InputPolicy::ForegroundPreferred;
  options.click = Click::repeated(3, Duration::from_millis(100));
  auto clicked = windows.click(window_of("4242", 31, 100, 200), options, 10, 20);
  ASSERT_TRUE(clicked.ok()) << clicked.error().to_string();
  InputActionResult expected = InputActionResult::single_success(InputDeliveryPath::ForegroundSystemEvents);
  expected.mouse_disturbance = DisturbanceLevel::Temporary;
  expected.focus_disturbance = DisturbanceLevel::Foreground;
  EXPECT_EQ(*clicked, expected);
  EXPECT_EQ(recorded.calls->log(), (Lines{"validate_input_target 31 4242 focus", "confirm_input_focus 31 4242",
                                          "sleep 50ms", "click_point 110 220 0 3 100"}));
  ASSERT_EQ(recorded.foreground->requests.size(), 1u);
  EXPECT_EQ(recorded.foreground->requests[0].process_id, 31);

  // The frame is read again right before the click: a window that moved
  // is clicked where it is now, one that is gone is not clicked.
  Recorded moved;
  auto followed = window_api(moved, std::pair{150, 260}).click(window_of("4242", 31, 100, 200), options, 10, 20);
  ASSERT_TRUE(followed.ok()) << followed.error().to_string();
  EXPECT_EQ(moved.calls->log().back(), "click_point 160 280 0 3 100");
  Recorded gone;
  auto closed = window_api(gone, std::nullopt).click(window_of("4242", 31, 100, 200), options, 10, 20);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().to_string(),
            "window 4242 of process 31 not found: list the windows again and use a current window");
  for (const std::string& call : gone.calls->log()) EXPECT_EQ(call.find("click_point"), std::string::npos) << call;

  // Without a pid the input-target resolution refuses before anything runs.
  Recorded refused;
  WindowApi others = window_api(refused);
  auto missing = others.click(window_of("4242", std::nullopt), options, 1, 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), "window is missing an owner process id");
  EXPECT_TRUE(refused.calls->log().empty());
  EXPECT_TRUE(refused.foreground->requests.empty());
}

}  // namespace
}  // namespace kiv::driver_macos
