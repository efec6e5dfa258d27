// The window functions on a real X desktop (Xvfb with openbox), checked
// against xwininfo, xdotool and xprop.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "desktop_environment.hpp"
#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace kiv::driver_macos::native {
namespace {

using kiv::test::shared_desktop;
using kiv::test::XDesktop;
using Kind = NativeWindowMutationKind;

struct Frame {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << f.x << "," << f.y << " " << f.width << "x" << f.height;
}

Frame xwininfoFrame(XDesktop& desktop, std::int64_t window) {
  auto out = desktop.run({"xwininfo", "-id", std::to_string(window)}).out;
  auto field = [&](const char* label) -> std::int64_t {
    std::smatch m;
    std::regex re(std::string(label) + R"(:\s+(-?\d+))");
    return std::regex_search(out, m, re) ? std::stoll(m[1]) : -99999;
  };
  // xwininfo's corner is outside the X border; the client area starts inside it.
  const auto border = field("Border width");
  return {field("Absolute upper-left X") + border, field("Absolute upper-left Y") + border, field("Width"),
          field("Height")};
}

void installDesktop(XDesktop& desktop) {
  install_platform(kiv::platform::linux_x11::make_x11_platform({desktop.display(), std::chrono::seconds(5)}));
}

// Two xmessage windows on the shared desktop; xmessage sets no _NET_WM_PID,
// so their processes come from X-Resource.
class XWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    a = desktop.spawn({"xmessage", "-title", "KIV probe A", "-geometry", "+40+50", "A"});
    b = desktop.spawn({"xmessage", "-title", "KIV probe B", "-geometry", "+400+300", "B"});
    wa = static_cast<std::int64_t>(desktop.wait_for_window("KIV probe A"));
    wb = static_cast<std::int64_t>(desktop.wait_for_window("KIV probe B"));
    ASSERT_NE(wa, 0);
    ASSERT_NE(wb, 0);
    pa = a.pid();
    pb = b.pid();
    installDesktop(desktop);
  }
  void TearDown() override { install_platform(nullptr); }

  NativeWindowListResponse list(std::int64_t limit, const std::string& filter) {
    return bridge::list_windows(NativeWindowListRequest{limit, filter});
  }

  std::map<std::string, std::size_t> rowsByTitle(const NativeWindowListResponse& r) {
    std::map<std::string, std::size_t> out;
    for (std::size_t i = 0; i < r.titles.size(); ++i) out[r.titles[i]] = i;
    return out;
  }

  bool listed(std::int64_t window, const std::string& filter = "xmessage") {
    auto r = list(50, filter);
    return std::find(r.window_numbers.begin(), r.window_numbers.end(), window) != r.window_numbers.end();
  }

  void activate(std::int64_t window) {
    ASSERT_EQ(desktop.run({"xdotool", "windowactivate", "--sync", std::to_string(window)}).exit_code, 0);
  }

  std::string activeWindow() {
    auto out = desktop.run({"xdotool", "getactivewindow"}).out;
    return out.substr(0, out.find('\n'));
  }

  XDesktop& desktop = shared_desktop();
  kiv::test::Child a, b;
  std::int64_t wa = 0, wb = 0, pa = 0, pb = 0;
};

TEST_F(XWindows, ListsBothWindowsWithTheirProcessesAndFrames) {
  auto r = list(50, "  XMESSAGE ");
  EXPECT_FALSE(r.error_message.has_value());
  ASSERT_EQ(r.window_numbers.size(), 2u);
  for (auto size : {r.app_names.size(), r.owner_pids.size(), r.owner_bundle_ids.size(), r.layers.size(),
                    r.titles.size(), r.x_values.size(), r.y_values.size(), r.width_values.size(),
                    r.height_values.size()}) {
    EXPECT_EQ(size, 2u);
  }
  EXPECT_EQ(std::set<std::string>(r.titles.begin(), r.titles.end()),
            (std::set<std::string>{"KIV probe A", "KIV probe B"}));
  EXPECT_EQ(std::set<std::int64_t>(r.owner_pids.begin(), r.owner_pids.end()), (std::set<std::int64_t>{pa, pb}));
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(r.titles[i]);
    EXPECT_EQ(r.window_numbers[i], r.titles[i] == "KIV probe A" ? wa : wb);
    EXPECT_EQ((Frame{r.x_values[i], r.y_values[i], r.width_values[i], r.height_values[i]}),
              xwininfoFrame(desktop, r.window_numbers[i]));
    EXPECT_EQ(r.app_names[i], "Xmessage");
    EXPECT_EQ(r.owner_bundle_ids[i], "Xmessage");
  }
}

TEST_F(XWindows, LimitAndBlankFilter) {
  EXPECT_LE(list(0, "").window_numbers.size(), 1u);
  EXPECT_LE(list(-5, "").window_numbers.size(), 1u);
  EXPECT_EQ(list(50, "   ").window_numbers.size(), list(50, "").window_numbers.size());
  EXPECT_GE(list(50, "").window_numbers.size(), 2u);
}

TEST_F(XWindows, FrontmostTitleFollowsTheActiveWindow) {
  for (auto [window, title] : {std::pair{wb, "KIV probe B"}, std::pair{wa, "KIV probe A"}}) {
    activate(window);
    auto r = list(50, "");
    EXPECT_EQ(r.frontmost_app_name, "Xmessage");
    EXPECT_EQ(r.frontmost_app_bundle_id, "Xmessage");
    EXPECT_EQ(r.frontmost_window_title, title);
  }
}

TEST_F(XWindows, TransparentAndUnmappedWindowsAreLeftOut) {
  desktop.run({"xprop", "-id", std::to_string(wa), "-f", "_NET_WM_WINDOW_OPACITY", "32c", "-set",
               "_NET_WM_WINDOW_OPACITY", "0"});
  EXPECT_TRUE(kiv::test::eventually([&] { return !listed(wa); }));
  // The transparent window does not use up the limit.
  auto one = list(1, "xmessage");
  EXPECT_EQ(one.window_numbers, std::vector<std::int64_t>{wb});

  desktop.run({"xdotool", "windowunmap", "--sync", std::to_string(wb)});
  EXPECT_TRUE(kiv::test::eventually([&] { return !listed(wb); }));
  EXPECT_TRUE(list(50, "xmessage").window_numbers.empty());
}

TEST_F(XWindows, TitlesAreTrimmed) {
  desktop.run({"xdotool", "set_window", "--name", "  padded  ", std::to_string(wa)});
  EXPECT_TRUE(kiv::test::eventually([&] { return rowsByTitle(list(50, "xmessage")).count("padded") == 1; }));
}

TEST_F(XWindows, BundleIdsOfWindowOwnersOnly) {
  auto sleeper = desktop.spawn({"sleep", "100"});
  auto r = bridge::bundle_ids_by_pid(NativeBundleIdsByPidRequest{{pa, pa, 0, -5, 999999, sleeper.pid()}});
  EXPECT_FALSE(r.error_message.has_value());
  EXPECT_EQ(r.pids, (std::vector<std::int64_t>{pa, pa}));
  ASSERT_EQ(r.bundle_ids.size(), 2u);
  EXPECT_EQ(r.bundle_ids[0], "Xmessage");
  EXPECT_EQ(r.bundle_ids[1], r.bundle_ids[0]);
}

TEST_F(XWindows, RunningApplicationPidCountsLiveInstances) {
  EXPECT_EQ(bridge::running_application_pid("Xmessage"), -1);
  for (const char* other : {"no.such.app", "xmessage", "Xmessage ", " Xmessage"}) {
    EXPECT_EQ(bridge::running_application_pid(other), 0) << other;
  }
  a.stop();
  EXPECT_EQ(bridge::running_application_pid("Xmessage"), pb);
}

TEST_F(XWindows, ValidateInputTarget) {
  const std::string again = "resolve the target again";
  struct Case {
    std::int64_t pid, window;
    bool require_focus;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {0, 0, false, "target is not a running application"},
      {pa, wb, false, "target window or owner is stale"},
      {pa, -1, false, "target window or owner is stale"},
      {pa, 4294967296LL, false, "target window or owner is stale"},
      {pa, 0, true, std::nullopt},
      {pa, wa, true, std::nullopt},
      {pb, wb, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.window));
    auto r = bridge::validate_input_target(c.pid, c.window, c.require_focus);
    EXPECT_EQ(r.ok, !c.message);
    EXPECT_EQ(r.error_message, c.message);
    EXPECT_EQ(r.recovery_hint, c.message ? std::optional<std::string>(again) : std::nullopt);
  }
}

TEST_F(XWindows, ConfirmInputFocusActivatesTheWindow) {
  activate(wb);
  auto r = bridge::confirm_input_focus(pa, wa);
  EXPECT_TRUE(r.ok) << r.error_message.value_or("");
  EXPECT_EQ(activeWindow(), std::to_string(wa));

  auto other = bridge::confirm_input_focus(pa, wb);
  EXPECT_EQ(other.error_message, "target window could not be resolved through AX");
  EXPECT_EQ(other.recovery_hint, "resolve the target again");

  a.stop();
  auto gone = bridge::confirm_input_focus(pa, wa);
  EXPECT_EQ(gone.error_message, "target is not a running application");
  EXPECT_EQ(gone.recovery_hint, "resolve the target again");
}

TEST_F(XWindows, ConfirmInputFocusGivesUpOnAWindowlessProcess) {
  auto sleeper = desktop.spawn({"sleep", "60"});
  auto r = bridge::confirm_input_focus(sleeper.pid(), 0);
  EXPECT_EQ(r.error_message, "target activation or window focus was not confirmed");
  EXPECT_EQ(r.recovery_hint, "resolve and focus the target again");
}

NativeWindowMutationRequest mutation(std::int64_t pid, std::int64_t window, std::string title, Kind kind,
                                     std::int64_t x = 0, std::int64_t y = 0, std::int64_t width = 0,
                                     std::int64_t height = 0) {
  return {pid, window, std::move(title), kind, x, y, width, height};
}

TEST_F(XWindows, MoveAndResizeLandWhereXwininfoSeesThem) {
  auto moved = bridge::mutate_window(mutation(pa, wa, "", Kind::MoveTo, 100, 120));
  ASSERT_FALSE(moved.error_message.has_value()) << *moved.error_message;
  EXPECT_EQ(moved.performed_action, "move_to");
  EXPECT_EQ(moved.path, "pid=" + std::to_string(pa) + " window_number=" + std::to_string(wa) + " ax_window_index=0");
  EXPECT_EQ((Frame{moved.after_x, moved.after_y, moved.after_width, moved.after_height}),
            (Frame{100, 120, moved.before_width, moved.before_height}));
  EXPECT_EQ(xwininfoFrame(desktop, wa), (Frame{100, 120, moved.before_width, moved.before_height}));

  auto framed = bridge::mutate_window(mutation(pa, wa, "", Kind::SetFrame, 200, 150, 320, 180));
  ASSERT_FALSE(framed.error_message.has_value()) << *framed.error_message;
  EXPECT_EQ((Frame{framed.before_x, framed.before_y}), (Frame{100, 120}));
  EXPECT_EQ((Frame{framed.after_x, framed.after_y, framed.after_width, framed.after_height}),
            (Frame{200, 150, 320, 180}));
  EXPECT_EQ(xwininfoFrame(desktop, wa), (Frame{200, 150, 320, 180}));
}

TEST_F(XWindows, MinimiseRestoreAndZoom) {
  auto minimised = bridge::mutate_window(mutation(pb, wb, "KIV probe B", Kind::Minimize));
  ASSERT_FALSE(minimised.error_message.has_value()) << *minimised.error_message;
  EXPECT_EQ(minimised.path, "pid=" + std::to_string(pb) + " window_number=" + std::to_string(wb) +
                                " ax_window_index=0");
  EXPECT_FALSE(minimised.was_minimized);
  EXPECT_TRUE(minimised.is_minimized);
  EXPECT_NE(desktop.run({"xprop", "-id", std::to_string(wb), "_NET_WM_STATE"}).out.find("_NET_WM_STATE_HIDDEN"),
            std::string::npos);

  auto restored = bridge::mutate_window(mutation(pb, 0, " KIV probe B\n", Kind::Restore));
  ASSERT_FALSE(restored.error_message.has_value()) << *restored.error_message;
  EXPECT_EQ(restored.path, "pid=" + std::to_string(pb) + " title=KIV probe B ax_window_index=0");
  EXPECT_TRUE(restored.was_minimized);
  EXPECT_FALSE(restored.is_minimized);

  auto zoomed = bridge::mutate_window(mutation(pb, wb, "", Kind::Zoom));
  ASSERT_FALSE(zoomed.error_message.has_value()) << *zoomed.error_message;
  EXPECT_EQ(zoomed.performed_action, "zoom");
  EXPECT_GT(zoomed.after_width, zoomed.before_width);
  EXPECT_EQ(xwininfoFrame(desktop, wb), (Frame{zoomed.after_x, zoomed.after_y, zoomed.after_width,
                                               zoomed.after_height}));
}

TEST_F(XWindows, MutationTargetsThatCannotBeResolved) {
  auto no_app = bridge::mutate_window(mutation(-1, wa, "", Kind::MoveTo, 1, 1));
  EXPECT_EQ(no_app.error_message, "could not resolve target AX app for pid -1");
  EXPECT_EQ(no_app.recovery_hint,
            "verify the app is still running, refresh the window list, and retry with a current pid");
  EXPECT_EQ((Frame{no_app.before_x, no_app.before_y, no_app.before_width, no_app.before_height}), Frame{});

  auto no_window = bridge::mutate_window(mutation(pa, 42, "KIV probe A", Kind::MoveTo, 1, 1));
  EXPECT_EQ(no_window.error_message,
            "could not resolve target AX window for pid " + std::to_string(pa) +
                ", window_number 42, title KIV probe A");
  EXPECT_EQ(no_window.recovery_hint,
            "verify Accessibility permission, refresh the window list, and retry with pid plus window_number or title");

  auto focused = bridge::mutate_window(mutation(pa, 0, "   ", Kind::MoveTo, 60, 70));
  ASSERT_FALSE(focused.error_message.has_value()) << *focused.error_message;
  EXPECT_EQ(focused.path, "pid=" + std::to_string(pa) + " focused_window");
}

TEST(XWindowsWithoutDisplay, ListingNamesTheMissingDisplay) {
  install_platform(kiv::platform::linux_x11::make_x11_platform({}));  // DISPLAY is unset in this test binary
  auto r = bridge::list_windows(NativeWindowListRequest{5, ""});
  EXPECT_EQ(r.error_message, "cannot open X display (unset)");
  EXPECT_EQ(r.recovery_hint, "set DISPLAY to a running X server and retry");
  EXPECT_TRUE(r.window_numbers.empty() && r.titles.empty() && r.owner_pids.empty());
  install_platform(nullptr);
}

TEST(XDisplays, OneScreenIsOneMainDisplay) {
  installDesktop(shared_desktop());
  auto r = bridge::list_displays();
  EXPECT_FALSE(r.error_message.has_value());
  ASSERT_EQ(r.ids.size(), 1u);
  EXPECT_EQ((Frame{r.bounds_x_values[0], r.bounds_y_values[0], r.bounds_width_values[0], r.bounds_height_values[0]}),
            (Frame{0, 0, 1280, 800}));
  EXPECT_EQ(r.main_flags, std::vector<bool>{true});
  EXPECT_EQ(r.built_in_flags, std::vector<bool>{false});
  EXPECT_EQ(r.scale_factors, std::vector<double>{1.0});
  EXPECT_EQ(r.pixel_width_values, std::vector<std::int64_t>{1280});
  EXPECT_EQ(r.pixel_height_values, std::vector<std::int64_t>{800});
  install_platform(nullptr);
}

// Without a window manager nothing can maximise a window; without XTEST no
// input can be synthesised.
TEST(XBareServer, ZoomIsUnsupportedAndInputTargetsAreDenied) {
  XDesktop bare({false, {"-extension", "XTEST"}});
  auto message = bare.spawn({"xmessage", "-title", "KIV bare", "-geometry", "+30+40", "bare"});
  auto window = static_cast<std::int64_t>(bare.wait_for_window("KIV bare"));
  ASSERT_NE(window, 0);
  installDesktop(bare);

  auto r = bridge::mutate_window(mutation(message.pid(), window, "", Kind::Zoom));
  EXPECT_EQ(r.error_message, "target AX window does not expose kAXZoomButtonAttribute");
  EXPECT_EQ(r.recovery_hint, "choose a window that exposes a zoom button or use move/resize/set_frame instead");
  EXPECT_EQ((Frame{r.after_x, r.after_y, r.after_width, r.after_height}),
            (Frame{r.before_x, r.before_y, r.before_width, r.before_height}));
  EXPECT_EQ((Frame{r.before_x, r.before_y, r.before_width, r.before_height}), xwininfoFrame(bare, window));

  for (std::int64_t pid : {std::int64_t{message.pid()}, std::int64_t{999999}}) {
    auto denied = bridge::validate_input_target(pid, 0, false);
    EXPECT_EQ(denied.error_message, "the X server offers no XTEST extension");
    EXPECT_EQ(denied.recovery_hint, "set DISPLAY to a running X server that offers the XTEST extension and retry");
  }
  install_platform(nullptr);
}

}  // namespace
}  // namespace kiv::driver_macos::native
