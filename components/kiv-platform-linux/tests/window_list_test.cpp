#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "desktop_environment.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using kiv::test::shared_desktop;

struct XwininfoFrame {
  long x = 0, y = 0, width = 0, height = 0;
};

XwininfoFrame xwininfo_frame(kiv::test::XDesktop& desktop, WindowId id) {
  auto out = desktop.run({"xwininfo", "-id", std::to_string(id)}).out;
  auto field = [&](const char* label) {
    std::smatch m;
    std::regex re(std::string(label) + R"(:\s+(-?\d+))");
    return std::regex_search(out, m, re) ? std::stol(m[1]) : -99999;
  };
  // xwininfo's corner is outside the X border; the client area starts inside it.
  const auto border = field("Border width");
  return {field("Absolute upper-left X") + border, field("Absolute upper-left Y") + border, field("Width"),
          field("Height")};
}

class WindowListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = desktop.spawn({"xmessage", "-title", "KIV probe A", "-geometry", "+40+50", "A"});
    b = desktop.spawn({"xmessage", "-title", "KIV probe B", "-geometry", "+400+300", "B"});
    wa = desktop.wait_for_window("KIV probe A");
    wb = desktop.wait_for_window("KIV probe B");
    ASSERT_NE(wa, 0u);
    ASSERT_NE(wb, 0u);
  }

  std::map<std::string, WindowInfo> listed_by_title() {
    std::map<std::string, WindowInfo> out;
    auto listed = platform->window_server().list_windows();
    EXPECT_TRUE(listed.ok());
    if (!listed.ok()) return out;
    for (auto& w : *listed) out[w.title.value_or("")] = w;
    return out;
  }

  kiv::test::XDesktop& desktop = shared_desktop();
  std::unique_ptr<Platform> platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
  kiv::test::Child a, b;
  unsigned long wa = 0, wb = 0;
};

TEST_F(WindowListTest, ListsTitlesProcessesAndFramesAsWitnessesSeeThem) {
  auto windows = listed_by_title();
  ASSERT_TRUE(windows.count("KIV probe A"));
  ASSERT_TRUE(windows.count("KIV probe B"));
  struct Case {
    const char* title;
    unsigned long id;
    pid_t pid;
  };
  for (auto c : {Case{"KIV probe A", wa, a.pid()}, Case{"KIV probe B", wb, b.pid()}}) {
    const auto& w = windows[c.title];
    EXPECT_EQ(w.id, c.id) << c.title;
    EXPECT_EQ(w.owner_pid, c.pid) << c.title;  // from X-Resource: xmessage sets no _NET_WM_PID
    EXPECT_EQ(w.app.name, "Xmessage") << c.title;
    EXPECT_EQ(w.app.bundle_id, "Xmessage") << c.title;
    auto frame = xwininfo_frame(desktop, c.id);
    EXPECT_EQ(w.frame, (Rect{double(frame.x), double(frame.y), double(frame.width), double(frame.height)})) << c.title;
    EXPECT_DOUBLE_EQ(w.alpha, 1.0) << c.title;
    EXPECT_TRUE(w.on_screen) << c.title;
  }
}

TEST_F(WindowListTest, TransparentWindowsReportTheirAlphaAndUnmappedOnesAreNotOnScreen) {
  ASSERT_EQ(desktop.run({"xprop", "-id", std::to_string(wa), "-f", "_NET_WM_WINDOW_OPACITY", "32c", "-set",
                         "_NET_WM_WINDOW_OPACITY", "0"}).exit_code, 0);
  ASSERT_EQ(desktop.run({"xdotool", "windowunmap", "--sync", std::to_string(wb)}).exit_code, 0);
  auto windows = listed_by_title();
  ASSERT_TRUE(windows.count("KIV probe A"));
  EXPECT_DOUBLE_EQ(windows["KIV probe A"].alpha, 0.0);
  EXPECT_FALSE(windows.count("KIV probe B"));
  auto hidden = platform->window_server().find_window(wb);
  ASSERT_TRUE(hidden.ok() && hidden->has_value());
  EXPECT_FALSE((*hidden)->on_screen);
}

TEST_F(WindowListTest, TitlesAreReportedAsSetAndUntitledWindowsHaveNone) {
  ASSERT_EQ(desktop.run({"xdotool", "set_window", "--name", "  padded  ", std::to_string(wa)}).exit_code, 0);
  ASSERT_EQ(desktop.run({"xprop", "-id", std::to_string(wb), "-remove", "WM_NAME"}).exit_code, 0);
  ASSERT_EQ(desktop.run({"xprop", "-id", std::to_string(wb), "-remove", "_NET_WM_NAME"}).exit_code, 0);
  auto a_info = platform->window_server().find_window(wa).value();
  auto b_info = platform->window_server().find_window(wb).value();
  ASSERT_TRUE(a_info && b_info);
  EXPECT_EQ(a_info->title, "  padded  ");  // trimming is the caller's rule
  EXPECT_EQ(b_info->title, std::nullopt);
}

TEST_F(WindowListTest, ActivationMakesAWindowActiveFrontmostAndFocused) {
  for (auto [window, child] : {std::pair{wb, &b}, std::pair{wa, &a}}) {
    ASSERT_TRUE(platform->workspace().activate_window(window).ok());
    ASSERT_TRUE(kiv::test::eventually([&, w = window] {
      return desktop.run({"xdotool", "getactivewindow"}).out == std::to_string(w) + "\n";
    }));
    EXPECT_EQ(platform->window_server().focused_window().value(), std::optional<WindowId>(window));
    auto front = platform->workspace().frontmost_application();
    ASSERT_TRUE(front.ok() && front->has_value());
    EXPECT_EQ((*front)->pid, child->pid());
    EXPECT_EQ(platform->window_server().list_windows()->front().id, window);
  }
  EXPECT_EQ(platform->workspace().activate_window(0x7fffff).error().kind, ErrorKind::not_found);
}

TEST_F(WindowListTest, ApplicationsAreProcessesWithWindows) {
  auto apps = platform->workspace().running_applications();
  ASSERT_TRUE(apps.ok());
  for (auto [pid, window] : {std::pair{a.pid(), wa}, std::pair{b.pid(), wb}}) {
    auto app = platform->workspace().application_for_pid(pid);
    ASSERT_TRUE(app.ok() && app->has_value()) << pid;
    EXPECT_EQ((*app)->identity, (AppIdentity{"Xmessage", "Xmessage"}));
    EXPECT_EQ((*app)->executable_path, "/usr/bin/xmessage");
    EXPECT_EQ((*app)->windows, std::vector<WindowId>{window});
    EXPECT_EQ(platform->window_server().windows_of(pid)->size(), 1u);
  }
  kiv::test::Child windowless = desktop.spawn({"sleep", "30"});
  for (ProcessId pid : {ProcessId{0}, ProcessId{-5}, ProcessId{windowless.pid()}}) {
    EXPECT_FALSE(platform->workspace().application_for_pid(pid)->has_value()) << pid;
  }
}

TEST_F(WindowListTest, WindowsMoveResizeMinimiseAndRestoreAsAsked) {
  auto& ws = platform->window_server();
  ASSERT_TRUE(ws.set_window_position(wa, {100, 120}).ok());
  ASSERT_TRUE(kiv::test::eventually([&] {
    auto f = xwininfo_frame(desktop, wa);
    return f.x == 100 && f.y == 120;
  })) << xwininfo_frame(desktop, wa).x << "," << xwininfo_frame(desktop, wa).y;
  ASSERT_TRUE(ws.set_window_size(wa, {240, 90}).ok());
  ASSERT_TRUE(kiv::test::eventually([&] {
    auto f = xwininfo_frame(desktop, wa);
    return f.width == 240 && f.height == 90;
  }));
  EXPECT_EQ(ws.find_window(wa).value()->frame, (Rect{100, 120, 240, 90}));

  ASSERT_TRUE(ws.set_minimized(wa, true).ok());
  // The window manager marks the window hidden and unmaps it in two steps.
  ASSERT_TRUE(kiv::test::eventually([&] {
    auto w = ws.find_window(wa);
    return w.ok() && w->has_value() && (*w)->minimized && !(*w)->on_screen;
  }));
  EXPECT_TRUE(ws.find_window(wa).value()->minimized);
  EXPECT_FALSE(ws.find_window(wa).value()->on_screen);
  ASSERT_TRUE(ws.set_minimized(wa, false).ok());
  ASSERT_TRUE(kiv::test::eventually([&] { return ws.find_window(wa).value()->on_screen; }));

  EXPECT_EQ(ws.zoom_support(wa), ZoomSupport::supported);
  EXPECT_EQ(ws.set_window_position(0x7fffff, {1, 1}).error().kind, ErrorKind::not_found);
}

TEST_F(WindowListTest, ZoomFillsTheWorkAreaAndRaiseBringsAWindowForward) {
  auto& ws = platform->window_server();
  auto before = ws.find_window(wa).value()->frame;
  ASSERT_TRUE(ws.zoom(wa).ok());
  auto displays = ws.list_displays().value();
  Rect area = displays.front().visible_bounds;
  ASSERT_TRUE(kiv::test::eventually([&] {
    auto f = ws.find_window(wa).value()->frame;
    return f.width > area.width - 20 && f.height > area.height - 40;  // less the frame's edges
  }));
  ASSERT_TRUE(ws.zoom(wa).ok());
  ASSERT_TRUE(kiv::test::eventually([&] { return ws.find_window(wa).value()->frame == before; }));

  ASSERT_TRUE(platform->workspace().activate_window(wb).ok());
  ASSERT_TRUE(kiv::test::eventually([&] { return ws.list_windows()->front().id == wb; }));
  ASSERT_TRUE(ws.raise_window(wa).ok());
  ASSERT_TRUE(kiv::test::eventually([&] { return ws.list_windows()->front().id == wa; }));
  ASSERT_TRUE(platform->workspace().activate_application(b.pid()).ok());
  ASSERT_TRUE(kiv::test::eventually([&] { return ws.focused_window().value() == std::optional<WindowId>(wb); }));
}

TEST(WindowListWithoutWindowManager, TopLevelWindowsAreTheClients) {
  kiv::test::XDesktop desktop({false, {}});
  auto a = desktop.spawn({"xmessage", "-title", "KIV bare A", "-geometry", "+30+40", "A"});
  auto wa = desktop.wait_for_window("KIV bare A");
  auto b = desktop.spawn({"xmessage", "-title", "KIV bare B", "-geometry", "+300+200", "B"});
  auto wb = desktop.wait_for_window("KIV bare B");
  ASSERT_TRUE(wa && wb);
  auto platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
  // Focus follows the pointer until someone sets it.
  ASSERT_EQ(desktop.run({"xdotool", "mousemove", "310", "210"}).exit_code, 0);
  EXPECT_EQ(platform->window_server().focused_window().value(), std::optional<WindowId>(wb));
  auto listed = platform->window_server().list_windows();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, wb);  // mapped last, on top
  EXPECT_EQ((*listed)[1].id, wa);
  EXPECT_EQ((*listed)[0].owner_pid, b.pid());
  auto frame = xwininfo_frame(desktop, wa);
  EXPECT_EQ((*listed)[1].frame, (Rect{double(frame.x), double(frame.y), double(frame.width), double(frame.height)}));
  EXPECT_EQ(platform->window_server().zoom_support(wa), ZoomSupport::unsupported);

  ASSERT_TRUE(platform->workspace().activate_window(wa).ok());
  EXPECT_EQ(platform->window_server().focused_window().value(), std::optional<WindowId>(wa));
  EXPECT_EQ(platform->window_server().list_windows()->front().id, wa);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
