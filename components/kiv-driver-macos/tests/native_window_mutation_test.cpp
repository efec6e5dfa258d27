// Window mutation on the fake desktop.

#include <gtest/gtest.h>

#include "kiv/driver_macos/native/bridge.hpp"
#include "native/window_mutation.hpp"
#include "native_window_fixtures.hpp"

namespace kiv::driver_macos::native::testing {
namespace {

using kiv::platform::DisplayInfo;
using kiv::platform::ErrorKind;
using kiv::platform::FakeCall;
using Kind = NativeWindowMutationKind;

NativeWindowFrame before(const NativeWindowMutationResponse& r) {
  return {r.before_x, r.before_y, r.before_width, r.before_height};
}
NativeWindowFrame after(const NativeWindowMutationResponse& r) {
  return {r.after_x, r.after_y, r.after_width, r.after_height};
}

NativeWindowMutationRequest request(std::int64_t pid, std::int64_t window, std::string title, Kind kind,
                                    std::int64_t x = 0, std::int64_t y = 0, std::int64_t width = 0,
                                    std::int64_t height = 0) {
  return {pid, window, std::move(title), kind, x, y, width, height};
}

// This process owns windows 10 (front), 11 and 12 (minimised, same title as
// 10); the parent process owns 20, which has the focus.
class WindowMutation : public ::testing::Test {
 protected:
  void SetUp() override {
    fake->add_window(fakeWindow(20, parentPid(), "Shell", "s", "Shell"));
    auto& hidden = fake->add_window(fakeWindow(12, selfPid(), "Tests", "t", "Report"));
    hidden.minimized = true;
    hidden.on_screen = false;
    fake->add_window(fakeWindow(11, selfPid(), "Tests", "t", "two\nlines", {5.5, 6.4, 300, 200}));
    fake->add_window(fakeWindow(10, selfPid(), "Tests", "t", " Report ", {10, 20, 300, 200}));
    fake->desktop().focused = 20;
    DisplayInfo main;
    main.main = true;
    main.bounds = {0, 0, 1280, 800};
    main.visible_bounds = {0, 30, 1280, 770};
    fake->desktop().displays = {main};
    fake->desktop().zoomable = {10};
  }

  NativeWindowMutationResponse mutate(const NativeWindowMutationRequest& r) { return mutateWindowOn(*fake, r, clock); }

  void expectSuccess(const NativeWindowMutationResponse& r) {
    EXPECT_FALSE(r.error_message.has_value()) << *r.error_message;
    EXPECT_FALSE(r.recovery_hint.has_value());
  }

  InstalledFake fake;
  FakeWaitClock clock;
};

TEST_F(WindowMutation, EachKindActsAndReportsBeforeAndAfter) {
  const std::string pid = std::to_string(selfPid());
  struct Case {
    NativeWindowMutationRequest request;
    std::string action, path;
    NativeWindowFrame before, after;
    bool was_minimized, is_minimized;
  };
  const Case cases[] = {
      {request(selfPid(), 10, "", Kind::MoveTo, 100, 120, 1, 1), "move_to",
       "pid=" + pid + " window_number=10 ax_window_index=0", {10, 20, 300, 200}, {100, 120, 300, 200}, false, false},
      {request(selfPid(), 11, "ignored", Kind::Resize, 1, 1, 640, 480), "resize",
       "pid=" + pid + " window_number=11 ax_window_index=1", {6, 6, 300, 200}, {6, 6, 640, 480}, false, false},
      {request(selfPid(), 10, "", Kind::SetFrame, -5, 7, 50, 60), "set_frame",
       "pid=" + pid + " window_number=10 ax_window_index=0", {10, 20, 300, 200}, {-5, 7, 50, 60}, false, false},
      {request(selfPid(), 10, "", Kind::Minimize), "minimize", "pid=" + pid + " window_number=10 ax_window_index=0",
       {10, 20, 300, 200}, {10, 20, 300, 200}, false, true},
      {request(selfPid(), 12, "", Kind::Restore), "restore", "pid=" + pid + " window_number=12 ax_window_index=2",
       {10, 20, 300, 200}, {10, 20, 300, 200}, true, false},
      {request(selfPid(), 10, "", Kind::Zoom), "zoom", "pid=" + pid + " window_number=10 ax_window_index=0",
       {10, 20, 300, 200}, {0, 30, 1280, 770}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    SetUp();
    fake->desktop().windows.resize(4);
    auto r = mutate(c.request);
    expectSuccess(r);
    EXPECT_EQ(r.performed_action, c.action);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(before(r), c.before);
    EXPECT_EQ(after(r), c.after);
    EXPECT_EQ(r.was_minimized, c.was_minimized);
    EXPECT_EQ(r.is_minimized, c.is_minimized);
  }
}

TEST_F(WindowMutation, FindsTheWindowByNumberTitleOrFocus) {
  const std::string pid = std::to_string(selfPid());
  struct Case {
    std::int64_t window;
    std::string title;
    std::string path;  // "" when no window is found
  };
  const Case cases[] = {
      {11, "Report", "pid=" + pid + " window_number=11 ax_window_index=1"},  // the number alone counts
      {42, "Report", ""},                                                    // no fallback to the title
      {0, "  Report\n", "pid=" + pid + " title=Report ax_window_index=0"},   // the first of two
      {-3, "Report", "pid=" + pid + " title=Report ax_window_index=0"},
      {0, "two lines", "pid=" + pid + " title=two lines ax_window_index=1"},  // the window's title is cleaned
      {0, "two\nlines", ""},                                                  // the request's only trimmed
      {0, "Nope", ""},                                                        // no fallback to the focus
      // The focus belongs to another application: this one's frontmost window.
      {0, "   ", "pid=" + pid + " focused_window"},
      {0, "", "pid=" + pid + " focused_window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window) + " '" + c.title + "'");
    auto r = mutate(request(selfPid(), c.window, c.title, Kind::MoveTo, 1, 2));
    if (c.path.empty()) {
      EXPECT_EQ(r.error_message, "could not resolve target AX window for pid " + pid + ", window_number " +
                                     std::to_string(c.window) + ", title " + c.title);
      EXPECT_EQ(r.recovery_hint,
                "verify Accessibility permission, refresh the window list, and retry with pid plus window_number or "
                "title");
      EXPECT_EQ(r.path, "");
      EXPECT_EQ(r.performed_action, "");
      EXPECT_EQ(after(r), NativeWindowFrame{});
    } else {
      expectSuccess(r);
      EXPECT_EQ(r.path, c.path);
    }
  }
}

TEST_F(WindowMutation, TheFocusedWindowIsPreferredWhenTheApplicationHoldsIt) {
  fake->desktop().focused = 11;
  auto r = mutate(request(selfPid(), 0, "", Kind::MoveTo, 1, 2));
  expectSuccess(r);
  EXPECT_EQ(before(r), (NativeWindowFrame{6, 6, 300, 200}));

  // Only minimised windows: none is focused.
  auto r2 = mutate(request(parentPid(), 0, "", Kind::Minimize));
  expectSuccess(r2);
  auto r3 = mutate(request(parentPid(), 0, "", Kind::Restore));
  EXPECT_EQ(r3.error_message.value_or("").rfind("could not resolve target AX window", 0), 0u);
}

TEST_F(WindowMutation, UnknownApplications) {
  const std::string hint = "verify the app is still running, refresh the window list, and retry with a current pid";
  LiveProcess windowless;
  for (std::int64_t pid : {std::int64_t{-1}, std::int64_t{2147483648LL}, std::int64_t{0},
                           std::int64_t{windowless.pid()}, std::int64_t{exitedPid()}}) {
    auto r = mutate(request(pid, 10, "", Kind::MoveTo, 1, 2));
    EXPECT_EQ(r.error_message, "could not resolve target AX app for pid " + std::to_string(pid));
    EXPECT_EQ(r.recovery_hint, hint);
    EXPECT_EQ(before(r), NativeWindowFrame{});
    EXPECT_FALSE(r.was_minimized || r.is_minimized);
  }
}

TEST_F(WindowMutation, RefusedRequestsNameTheCallAndReadTheWindowAgain) {
  struct Case {
    Kind kind;
    FakeCall refused;
    ErrorKind error;
    std::string message, hint;
    NativeWindowFrame after;
  };
  const Case cases[] = {
      {Kind::MoveTo, FakeCall::set_window_position, ErrorKind::failed,
       "AXUIElementSetAttributeValue(kAXPositionAttribute) returned -25200",
       "verify the target window accepts AXPosition mutations and retry", {10, 20, 300, 200}},
      {Kind::SetFrame, FakeCall::set_window_position, ErrorKind::not_found,
       "AXUIElementSetAttributeValue(kAXPositionAttribute) returned -25202",
       "verify the target window accepts AXPosition mutations and retry", {10, 20, 300, 200}},
      // The size is refused after the move: the window keeps its new position.
      {Kind::SetFrame, FakeCall::set_window_size, ErrorKind::invalid_argument,
       "AXUIElementSetAttributeValue(kAXSizeAttribute) returned -25201",
       "verify the target window accepts AXSize mutations and retry", {70, 80, 300, 200}},
      {Kind::Resize, FakeCall::set_window_size, ErrorKind::failed,
       "AXUIElementSetAttributeValue(kAXSizeAttribute) returned -25200",
       "verify the target window accepts AXSize mutations and retry", {10, 20, 300, 200}},
      {Kind::Minimize, FakeCall::set_minimized, ErrorKind::unsupported,
       "AXUIElementSetAttributeValue(kAXMinimizedAttribute=true) returned -25205",
       "verify the target window accepts AXMinimized mutations and retry", {10, 20, 300, 200}},
      {Kind::Restore, FakeCall::set_minimized, ErrorKind::timed_out,
       "AXUIElementSetAttributeValue(kAXMinimizedAttribute=false) returned -25204",
       "verify the target window accepts AXMinimized mutations and retry", {10, 20, 300, 200}},
      {Kind::Zoom, FakeCall::zoom, ErrorKind::failed,
       "AXUIElementPerformAction(kAXPressAction) on kAXZoomButtonAttribute returned -25200",
       "verify the target window zoom button accepts AXPress and retry", {10, 20, 300, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake->clear_failures();
    fake->desktop().windows.clear();
    SetUp();
    fake->desktop().windows.resize(4);
    fake->fail(c.refused, {c.error, "refused", ""});
    auto r = mutate(request(selfPid(), 10, "", c.kind, 70, 80, 0, 0));
    EXPECT_EQ(r.error_message, c.message);
    EXPECT_EQ(r.recovery_hint, c.hint);
    EXPECT_EQ(r.performed_action, "");
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(before(r), (NativeWindowFrame{10, 20, 300, 200}));
    EXPECT_EQ(after(r), c.after);
  }
}

TEST_F(WindowMutation, ZoomWithoutSupportChangesNothing) {
  fake->desktop().zoomable.clear();
  auto r = mutate(request(selfPid(), 11, "", Kind::Zoom));
  EXPECT_EQ(r.error_message, "target AX window does not expose kAXZoomButtonAttribute");
  EXPECT_EQ(r.recovery_hint, "choose a window that exposes a zoom button or use move/resize/set_frame instead");
  EXPECT_EQ(before(r), (NativeWindowFrame{6, 6, 300, 200}));
  EXPECT_EQ(after(r), before(r));
  EXPECT_EQ(fake->call_count(FakeCall::zoom), 0u);
}

TEST_F(WindowMutation, AnIgnoredRequestIsStillASuccessReadAfterABoundedWait) {
  // The display has no room to zoom into: the frame stays as it was.
  fake->desktop().displays.clear();
  auto r = mutate(request(selfPid(), 10, "", Kind::Zoom));
  expectSuccess(r);
  EXPECT_EQ(after(r), before(r));
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(2000));

  FakeWaitClock again;
  auto moved = mutateWindowOn(*fake, request(selfPid(), 10, "", Kind::MoveTo, 3, 4), again);
  expectSuccess(moved);
  EXPECT_LT(again.slept(), std::chrono::milliseconds(500));  // the change showed at once
}

TEST_F(WindowMutation, AStopThatOutlastsTheWaitIsFollowedByOneMoreLook) {
  // The zoom is ignored at first; the process is stopped for 30 s in a look
  // that saw the old frame, and the window manager zoomed the window meanwhile.
  fake->desktop().displays.clear();
  const kiv::platform::Rect zoomed{0, 0, 1280, 800};
  clock.stop_in_look_after_next_sleep(std::chrono::seconds(30), [&] { fake->desktop().windows.front().frame = zoomed; });
  auto r = mutate(request(selfPid(), 10, "", Kind::Zoom));
  expectSuccess(r);
  EXPECT_EQ(after(r), (NativeWindowFrame{0, 0, 1280, 800})) << "the look before the stop was taken as the last";
  EXPECT_EQ(clock.sleeps(), 2);

  // Still ignored after the stop: one more look, then the frame as it is.
  FakeWaitClock again;
  again.stop_in_look_after_next_sleep(std::chrono::seconds(30), nullptr);
  auto unchanged = mutateWindowOn(*fake, request(selfPid(), 10, "", Kind::Zoom), again);
  expectSuccess(unchanged);
  EXPECT_EQ(after(unchanged), before(unchanged));
  EXPECT_EQ(again.sleeps(), 2);
}

TEST(WindowMutationBridge, WithoutPlatformOrDesktop) {
  install_platform(nullptr);
  auto r = bridge::mutate_window(request(1, 1, "", Kind::MoveTo));
  EXPECT_TRUE(r.error_message.has_value());
  EXPECT_TRUE(r.recovery_hint.has_value());

  InstalledFake fake;
  fake->fail(FakeCall::application_for_pid,
             {ErrorKind::unavailable, "cannot open X display (unset)", "set DISPLAY to a running X server and retry"});
  auto r2 = bridge::mutate_window(request(selfPid(), 1, "", Kind::MoveTo));
  EXPECT_EQ(r2.error_message, "cannot open X display (unset)");
  EXPECT_EQ(r2.recovery_hint, "set DISPLAY to a running X server and retry");
}

}  // namespace
}  // namespace kiv::driver_macos::native::testing
