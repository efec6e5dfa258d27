// Pointer events and scrolling against a fake desktop: what is posted, to
// whom, in what order, with which pauses, and the failure answers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kiv/driver_macos/native/bridge.hpp"
#include "native/pointer_buttons.hpp"
#include "native_input_fixture.hpp"

namespace kiv::driver_macos::native::input_testing {
namespace {

using namespace std::chrono_literals;
using p::ButtonDown;
using p::ButtonUp;
using p::InputEvent;
using p::MouseButton;
using p::Pause;
using p::Point;
using p::PointerMove;
using p::Wheel;

using Events = std::vector<InputEvent>;

const NativeActionResponse kOk{true, std::nullopt, std::nullopt};

NativeActionResponse failure(const std::string& message, const std::string& hint) {
  return NativeActionResponse{false, message, hint};
}

// ---------------------------------------------------------------- click_point

struct ClickCase {
  const char* name;
  std::int32_t button_code;
  std::int64_t count;
  std::uint64_t interval_ms;
  Events expected;  // between the move there and the move back
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class ClickPoint : public InputOnFakeDesktop, public ::testing::WithParamInterface<ClickCase> {};

const Point kAt{250, 200};

TEST_P(ClickPoint, MovesSettlesClicksAndReturns) {
  const auto& c = GetParam();
  EXPECT_EQ(click_point(kAt.x, kAt.y, c.button_code, c.count, c.interval_ms), kOk);
  Events expected{PointerMove{kAt}, Pause{15ms}};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  expected.push_back(PointerMove{{5, 7}});
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_FALSE(posted()[0].target.has_value());
  EXPECT_EQ(posted()[0].events, expected);
  EXPECT_EQ(fake->desktop().pointer, (Point{5, 7}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickPoint,
    ::testing::Values(
        ClickCase{"double_click_waits_between_clicks_only", 0, 2, 200,
                  {ButtonDown{MouseButton::left, kAt, 1}, ButtonUp{MouseButton::left, kAt, 1}, Pause{200ms},
                   ButtonDown{MouseButton::left, kAt, 2}, ButtonUp{MouseButton::left, kAt, 2}}},
        ClickCase{"zero_interval_is_back_to_back", 0, 2, 0,
                  {ButtonDown{MouseButton::left, kAt, 1}, ButtonUp{MouseButton::left, kAt, 1},
                   ButtonDown{MouseButton::left, kAt, 2}, ButtonUp{MouseButton::left, kAt, 2}}},
        ClickCase{"zero_count_clicks_once", 0, 0, 50,
                  {ButtonDown{MouseButton::left, kAt, 1}, ButtonUp{MouseButton::left, kAt, 1}}},
        ClickCase{"negative_count_clicks_once", 0, -3, 50,
                  {ButtonDown{MouseButton::left, kAt, 1}, ButtonUp{MouseButton::left, kAt, 1}}},
        ClickCase{"code_1_is_right", 1, 1, 0,
                  {ButtonDown{MouseButton::right, kAt, 1}, ButtonUp{MouseButton::right, kAt, 1}}},
        ClickCase{"code_2_is_middle", 2, 1, 0,
                  {ButtonDown{MouseButton::middle, kAt, 1}, ButtonUp{MouseButton::middle, kAt, 1}}},
        ClickCase{"code_5_is_left", 5, 1, 0,
                  {ButtonDown{MouseButton::left, kAt, 1}, ButtonUp{MouseButton::left, kAt, 1}}},
        ClickCase{"code_minus_1_is_left", -1, 1, 0,
                  {ButtonDown{MouseButton::left, kAt, 1}, ButtonUp{MouseButton::left, kAt, 1}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(InputOnFakeDesktop, ClickPointRestoresThePointerWhenThePostFails) {
  fake->fail_once(p::FakeCall::post, {p::ErrorKind::unavailable, "gone", ""});
  EXPECT_EQ(click_point(250, 200, 0, 1, 0),
            failure("failed to create mouse click event", "grant Accessibility permission and retry"));
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].events, (Events{PointerMove{{5, 7}}}));
}

// A display that is gone or does not answer is named with its own hint, and
// not asked again to move the pointer back.
TEST_F(InputOnFakeDesktop, AnUnreachableDesktopIsNamedNotBlamedOnPermissions) {
  const p::Error timed_out{p::ErrorKind::timed_out, "X display :9 did not answer within 10000 ms",
                           "check that the X server is responsive and not grabbed by another client, then retry"};
  const p::Error no_display{p::ErrorKind::unavailable, "cannot open X display (unset)",
                            "set DISPLAY to a running X server and retry"};
  for (const auto& error : {timed_out, no_display}) {
    SCOPED_TRACE(error.message);
    const auto expected = failure(error.message, error.recovery_hint);
    fake->fail_once(p::FakeCall::post, error);
    EXPECT_EQ(click_point(250, 200, 0, 1, 0), expected);
    fake->fail_once(p::FakeCall::post, error);
    EXPECT_EQ(move_point(250, 200, 0), expected);
    fake->fail_once(p::FakeCall::post, error);
    EXPECT_EQ(scroll_point(300, 400, 0, 40), expected);
    fake->fail_once(p::FakeCall::post_to_window, error);
    EXPECT_EQ(click_window_point(kPid, kWindow, 0, 0, 1, 1, 0, 1, 0, 1), expected);
    EXPECT_TRUE(posted().empty());
  }
}

TEST_F(InputOnFakeDesktop, ClickPointWithoutAKnownPointerEndsAtTheTarget) {
  fake->fail(p::FakeCall::pointer_location, {p::ErrorKind::failed, "no pointer", ""});
  EXPECT_EQ(click_point(250, 200, 0, 1, 0), kOk);
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].events.back(), InputEvent(PointerMove{kAt}));
}

TEST_F(InputOnFakeDesktop, ClickPointCapsARunawayCount) {
  EXPECT_EQ(click_point(1, 1, 0, std::numeric_limits<std::int64_t>::max(), 0), kOk);
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].events.size(), 2u + 2u * 10000u + 1u);
}

// Two 800x600 displays side by side: a click lands on a pixel of the display
// its point lies on, and a point on no display is refused unposted.
class ClickOnDisplays : public InputOnFakeDesktop {
 protected:
  void SetUp() override {
    InputOnFakeDesktop::SetUp();
    for (std::uint32_t id : {1u, 2u}) {
      p::DisplayInfo display;
      display.id = id;
      display.main = id == 1;
      display.bounds = {id == 1 ? 0.0 : 800.0, 0, 800, 600};
      display.visible_bounds = display.bounds;
      fake->desktop().displays.push_back(display);
    }
  }
  // Where the first press of the last batch went.
  Point pressed_at() {
    if (posted().empty()) return {-1, -1};
    for (const InputEvent& event : posted().back().events) {
      if (const auto* down = std::get_if<ButtonDown>(&event)) return down->at;
    }
    ADD_FAILURE() << "no press";
    return {};
  }
};

TEST_F(ClickOnDisplays, APointAtTheFarEdgeStaysOnItsDisplay) {
  struct Case {
    Point requested;
    Point pressed;
  };
  const Case cases[] = {{{799.7, 300}, {799, 300}},     {{799.2, 300}, {799, 300}}, {{800, 300}, {800, 300}},
                        {{1599.5, 599.5}, {1599, 599}}, {{0, 0}, {0, 0}},             {{400.5, 2.5}, {400.5, 2.5}}};
  for (const Case& c : cases) {
    EXPECT_EQ(click_point(c.requested.x, c.requested.y, 0, 1, 0), kOk);
    EXPECT_EQ(pressed_at(), c.pressed) << c.requested.x << "," << c.requested.y;
  }
  EXPECT_EQ(posted().size(), std::size(cases));
}

// One table for clicks and moves: the pointer would stop at the nearest
// edge, never at the point the answer names.
TEST_F(ClickOnDisplays, APointOnNoDisplayIsRefusedBeforeAnythingIsPosted) {
  const std::string click_hint = "click a point inside a display (display.list gives their bounds)";
  const std::string move_hint = "move to a point inside a display (display.list gives their bounds)";
  const std::pair<Point, std::string> cases[] = {
      {{5000, 450}, "screen point 5000,450 is outside every display"},
      {{1600, 10}, "screen point 1600,10 is outside every display"},
      {{-0.5, 10}, "screen point -0.5,10 is outside every display"},
      {{10, 600}, "screen point 10,600 is outside every display"},
      {{66036, 10}, "screen point 66036,10 is outside every display"},
  };
  for (const auto& [at, message] : cases) {
    EXPECT_EQ(click_point(at.x, at.y, 0, 1, 0), failure(message, click_hint));
    EXPECT_EQ(move_point(at.x, at.y, 0), failure(message, move_hint));
  }
  fake->fail(p::FakeCall::list_displays, {p::ErrorKind::unavailable, "gone", ""});
  EXPECT_EQ(click_point(10, 10, 0, 1, 0),
            failure("failed to create mouse click event", "grant Accessibility permission and retry"));
  EXPECT_EQ(move_point(10, 10, 0),
            failure("failed to create mouse move event", "grant Accessibility permission and retry"));
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(fake->desktop().pointer, (Point{5, 7}));
}

// ----------------------------------------------------------- move and location

TEST_F(InputOnFakeDesktop, MovePointPostsOneMoveWhateverTheButton) {
  for (std::int32_t code : {0, 1, 2, 7}) EXPECT_EQ(move_point(10, 20, code), kOk);
  ASSERT_EQ(posted().size(), 4u);
  for (const auto& batch : posted()) EXPECT_EQ(batch.events, (Events{PointerMove{{10, 20}}}));
  EXPECT_EQ(fake->desktop().pointer, (Point{10, 20}));
}

TEST_F(InputOnFakeDesktop, CurrentMouseLocationIsThePointer) {
  for (Point at : {Point{0, 0}, Point{100, 50}, Point{-20, 799.5}}) {
    fake->desktop().pointer = at;
    EXPECT_EQ(current_mouse_location(), (NativeMouseLocationResponse{at.x, at.y, std::nullopt, std::nullopt}));
  }
}

TEST_F(InputOnFakeDesktop, CurrentMouseLocationReportsAnUnreachableDesktop) {
  fake->fail(p::FakeCall::pointer_location,
             {p::ErrorKind::unavailable, "cannot open X display :77", "set DISPLAY to a running X server and retry"});
  EXPECT_EQ(current_mouse_location(), (NativeMouseLocationResponse{0, 0, "cannot open X display :77",
                                                                   "set DISPLAY to a running X server and retry"}));
}

// --------------------------------------------------------- click_window_point

struct WindowClickCase {
  const char* name;
  std::int32_t strategy;
  std::int32_t button_code;
  std::int64_t count;
  std::uint64_t interval_ms;
  std::vector<Events> expected;  // one list per post
};

void PrintTo(const WindowClickCase& c, std::ostream* os) { *os << c.name; }

class ClickWindowPoint : public InputOnFakeDesktop, public ::testing::WithParamInterface<WindowClickCase> {};

const Point kIn{50, 50};
const Point kOutside{-1, -1};

TEST_P(ClickWindowPoint, PostsToTheWindowOnlyAndLeavesThePointer) {
  const auto& c = GetParam();
  EXPECT_EQ(click_window_point(kPid, kWindow, 150, 150, kIn.x, kIn.y, c.button_code, c.count, c.interval_ms, c.strategy),
            kOk);
  ASSERT_EQ(posted().size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(posted()[i].target, (p::WindowTarget{kPid, kWindow}));
    EXPECT_EQ(posted()[i].events, c.expected[i]) << "post " << i;
  }
  EXPECT_EQ(fake->call_count(p::FakeCall::post), 0u);
  EXPECT_EQ(fake->desktop().pointer, (Point{5, 7}));
}

Events clicksAt(MouseButton b, int count, std::chrono::milliseconds interval) {
  Events out;
  for (int i = 1; i <= count; ++i) {
    out.push_back(ButtonDown{b, kIn, i});
    out.push_back(ButtonUp{b, kIn, i});
    if (i < count && interval.count() > 0) out.push_back(Pause{interval});
  }
  return out;
}

const Events kCompatibilityMove{PointerMove{kIn}, Pause{15ms}};
Events primer(MouseButton b) {
  return {ButtonDown{b, kOutside, 1}, Pause{1ms}, ButtonUp{b, kOutside, 1}, Pause{100ms}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickWindowPoint,
    ::testing::Values(
        WindowClickCase{"pid_targeted_triple_click", 1, 0, 3, 0, {clicksAt(MouseButton::left, 3, 0ms)}},
        WindowClickCase{"pid_targeted_waits_between_clicks", 1, 1, 2, 80, {clicksAt(MouseButton::right, 2, 80ms)}},
        WindowClickCase{"pid_targeted_zero_count_clicks_once", 1, 2, 0, 80, {clicksAt(MouseButton::middle, 1, 0ms)}},
        WindowClickCase{"pid_targeted_interval_is_capped", 1, 0, 2, 5000000,
                        {clicksAt(MouseButton::left, 2, 4294967ms)}},
        WindowClickCase{"compatibility_posts_at_most_a_double_click",
                        0,
                        0,
                        3,
                        30,
                        {kCompatibilityMove,
                         primer(MouseButton::left),
                         {ButtonDown{MouseButton::left, kIn, 1}, Pause{1ms}, ButtonUp{MouseButton::left, kIn, 1},
                          Pause{30ms}, ButtonDown{MouseButton::left, kIn, 2}, Pause{1ms},
                          ButtonUp{MouseButton::left, kIn, 2}}}},
        WindowClickCase{"compatibility_single_right_click",
                        0,
                        1,
                        -4,
                        30,
                        {kCompatibilityMove,
                         primer(MouseButton::right),
                         {ButtonDown{MouseButton::right, kIn, 1}, Pause{1ms}, ButtonUp{MouseButton::right, kIn, 1}}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(InputOnFakeDesktop, ClickWindowPointRejectsAnUnknownStrategyFirst) {
  auto unsupported = failure("unsupported window click strategy",
                             "use a WindowClickStrategy value supported by this macOS driver build");
  for (std::int32_t code : {2, -1, 100}) {
    EXPECT_EQ(click_window_point(kPid, kWindow, 0, 0, 1, 1, 0, 1, 0, code), unsupported);
  }
  install_platform(nullptr);
  EXPECT_EQ(click_window_point(kPid, kWindow, 0, 0, 1, 1, 0, 1, 0, 2), unsupported);
  EXPECT_TRUE(posted().empty());
}

struct StageCase {
  const char* name;
  std::int32_t strategy;
  int failing_post;
  std::string message;
  std::size_t posts_delivered;
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class ClickWindowPointFailure : public InputOnFakeDesktop, public ::testing::WithParamInterface<StageCase> {};

TEST_P(ClickWindowPointFailure, NamesTheStageAndKeepsWhatWasPosted) {
  const auto& c = GetParam();
  install_platform(std::make_shared<FailingNthWindowPost>(fake, c.failing_post));
  EXPECT_EQ(click_window_point(kPid, kWindow, 0, 0, 1, 1, 0, 2, 0, c.strategy),
            failure(c.message, "grant Accessibility permission and retry"));
  EXPECT_EQ(posted().size(), c.posts_delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickWindowPointFailure,
    ::testing::Values(StageCase{"pid_targeted", 1, 1, "failed to create window-targeted mouse click event", 0},
                      StageCase{"compatibility_move", 0, 1, "failed to create compatibility mouse move event", 0},
                      StageCase{"compatibility_primer", 0, 2, "failed to create compatibility primer click events", 1},
                      StageCase{"compatibility_target", 0, 3, "failed to create compatibility target click events", 2}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(InputOnFakeDesktop, ClickWindowPointOnAMissingWindowFailsAsNotFound) {
  const std::string relist = "list the windows again and use a current window and its process";
  for (std::int32_t strategy : {0, 1}) {
    EXPECT_EQ(click_window_point(kPid, 99, 0, 0, 1, 1, 0, 1, 0, strategy), failure("window 99 not found", relist));
  }
  EXPECT_TRUE(posted().empty());
}

// A window whose program would never see the pointer events says so in the
// desktop's words, for clicks and wheel steps alike.
TEST_F(InputOnFakeDesktop, AWindowThatTakesNoCorePointerEventsIsNamedInTheDesktopsWords) {
  const std::string message = "window 18874375 takes no core pointer events (its program reads input through XInput 2)";
  const std::string hint = "use the foreground-preferred input policy";
  fake->fail(p::FakeCall::post_to_window, {p::ErrorKind::unsupported, message, hint});
  for (std::int32_t strategy : {0, 1}) {
    EXPECT_EQ(click_window_point(kPid, kWindow, 0, 0, 1, 1, 0, 1, 0, strategy), failure(message, hint));
  }
  EXPECT_EQ(scroll_window_point(kPid, kWindow, 0, 0, 1, 1, 0, 40), failure(message, hint));
  EXPECT_TRUE(posted().empty());
}

// -------------------------------------------------------------------- buttons

TEST(PointerButtons, CodesButtonsAndEventTypesAgree) {
  struct Case {
    std::int32_t code;
    MouseButton button;
    int number, down, up;
  };
  for (const Case& c : {Case{0, MouseButton::left, 0, 1, 2}, Case{1, MouseButton::right, 1, 3, 4},
                        Case{2, MouseButton::middle, 2, 25, 26}, Case{5, MouseButton::left, 0, 1, 2},
                        Case{-7, MouseButton::left, 0, 1, 2}}) {
    EXPECT_EQ(mouseButton(c.code), c.button) << c.code;
    EXPECT_EQ(mouseButtonNumber(c.button), c.number) << c.code;
    EXPECT_EQ(mouseDownType(c.button), c.down) << c.code;
    EXPECT_EQ(mouseUpType(c.button), c.up) << c.code;
  }
}

TEST(PointerButtons, ButtonCodeForAnEventType) {
  struct Case {
    int type;
    std::int32_t code;
  };
  for (const Case& c : {Case{3, 1}, Case{25, 2}, Case{1, 0}, Case{2, 0}, Case{4, 0}, Case{26, 0}, Case{5, 0}, Case{0, 0}}) {
    EXPECT_EQ(buttonCode(c.type), c.code) << c.type;
  }
}

// ------------------------------------------------------------------ scrolling

struct ScrollCase {
  const char* name;
  double delta_x, delta_y;
  std::int32_t horizontal, vertical;
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class ScrollRounding : public InputOnFakeDesktop, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollRounding, RoundsHalvesAwayFromZeroAndReturnsThePointer) {
  const auto& c = GetParam();
  Point at{300, 400};
  EXPECT_EQ(scroll_point(at.x, at.y, c.delta_x, c.delta_y), kOk);
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].events, (Events{PointerMove{at}, Wheel{at, c.vertical, c.horizontal}, PointerMove{{5, 7}}}));
  EXPECT_EQ(fake->desktop().pointer, (Point{5, 7}));

  EXPECT_EQ(scroll_window_point(kPid, kWindow, 300, 400, 20, 30, c.delta_x, c.delta_y), kOk);
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_EQ(posted()[1].target, (p::WindowTarget{kPid, kWindow}));
  EXPECT_EQ(posted()[1].events, (Events{Wheel{{20, 30}, c.vertical, c.horizontal}}));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollRounding,
    ::testing::Values(ScrollCase{"halves_away_from_zero", -0.5, 2.5, -1, 3},
                      ScrollCase{"negative_half", 0.0, -2.5, 0, -3},
                      ScrollCase{"small_x_vanishes", 0.4, 1.0, 0, 1},
                      ScrollCase{"below_half", 80.49, -80.5, 80, -81},
                      ScrollCase{"huge_values_are_clamped", 1e12, -1e12, kMax, kMin},
                      ScrollCase{"infinities_are_clamped", -kInf, kInf, kMin, kMax},
                      ScrollCase{"nan_scrolls_nothing_on_its_axis", kNaN, 40, 0, 40}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(InputOnFakeDesktop, AScrollThatRoundsToZeroPostsNoWheelTurnAndNoMove) {
  for (auto [dx, dy] : {std::pair{0.0, 0.0}, std::pair{0.4, -0.4}}) {
    EXPECT_EQ(scroll_point(300, 400, dx, dy), kOk);
    EXPECT_EQ(scroll_window_point(kPid, kWindow, 300, 400, 20, 30, dx, dy), kOk);
  }
  ASSERT_EQ(posted().size(), 4u);
  EXPECT_EQ(posted()[0].events, (Events{Wheel{{300, 400}, 0, 0}}));
  EXPECT_EQ(posted()[1].events, (Events{Wheel{{20, 30}, 0, 0}}));
}

TEST_F(InputOnFakeDesktop, ScrollFailures) {
  fake->fail_once(p::FakeCall::post, {p::ErrorKind::unavailable, "gone", ""});
  EXPECT_EQ(scroll_point(300, 400, 0, 40), failure("failed to create scroll event", "grant Accessibility permission and retry"));
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].events, (Events{PointerMove{{5, 7}}}));  // the pointer goes back

  EXPECT_EQ(scroll_window_point(kPid, 99, 0, 0, 1, 1, 0, 40),
            failure("window 99 not found", "list the windows again and use a current window and its process"));
}

// ------------------------------------------------------------ no desktop at all

TEST(PointerWithoutPlatform, EveryCallAnswersItsFailureForm) {
  install_platform(nullptr);
  const std::string grant = "grant Accessibility permission and retry";
  EXPECT_EQ(click_point(1, 2, 0, 1, 0), failure("failed to create mouse click event", grant));
  EXPECT_EQ(move_point(1, 2, 0), failure("failed to create mouse move event", grant));
  EXPECT_EQ(click_window_point(1, 2, 0, 0, 0, 0, 0, 1, 0, 1),
            failure("failed to create window-targeted mouse click event", grant));
  EXPECT_EQ(click_window_point(1, 2, 0, 0, 0, 0, 0, 1, 0, 0),
            failure("failed to create compatibility mouse move event", grant));
  EXPECT_EQ(scroll_point(1, 2, 0, 3), failure("failed to create scroll event", grant));
  EXPECT_EQ(scroll_window_point(1, 2, 0, 0, 0, 0, 0, 3), failure("failed to create window-targeted scroll event", grant));
  auto location = current_mouse_location();
  EXPECT_TRUE(location.error_message.has_value());
  EXPECT_TRUE(location.recovery_hint.has_value());
}

}  // namespace
}  // namespace kiv::driver_macos::native::input_testing
