// Pointer, scroll and keyboard functions on a real X desktop, seen by
// independent witnesses: xev for the events, xdotool for pointer and focus,
// a GTK entry (zenity) for what typed text becomes.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_environment.hpp"
#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "xev_log.hpp"

namespace kiv::driver_macos {
namespace {

using namespace std::chrono_literals;
using kiv::platform::Point;
using kiv::platform::Rect;
using kiv::test::of_type;
using kiv::test::read_xev_log;
using kiv::test::XevEvent;

const native::NativeActionResponse kOk{true, std::nullopt, std::nullopt};

class NativeInputOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    platform = kiv::platform::linux_x11::make_x11_platform({desktop.display(), 5s});
    native::install_platform(platform);
    log = desktop.directory() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".xev");
    xev = desktop.spawn({"xev", "-geometry", "300x200+100+100", "-name", "KIVXEV"}, log);
    xev_window = desktop.wait_for_window("KIVXEV");
    ASSERT_NE(xev_window, 0u);
    auto found = platform->window_server().find_window(xev_window);
    ASSERT_TRUE(found.ok() && found->has_value());
    frame = (*found)->frame;
  }
  void TearDown() override { native::install_platform(nullptr); }

  Point pointer() {
    auto out = desktop.run({"xdotool", "getmouselocation"}).out;
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(x:(-?\d+) y:(-?\d+))"))) return Point{-1, -1};
    return Point{std::stod(m[1]), std::stod(m[2])};
  }
  void move_pointer(int x, int y) {
    ASSERT_EQ(desktop.run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).exit_code, 0);
  }
  std::string focus() { return desktop.run({"xdotool", "getwindowfocus"}).out; }

  // Waits until xev has printed `count` events of `type`, then gives it a
  // moment to print any it should not have.
  std::vector<XevEvent> events_of(const std::string& type, std::size_t count) {
    std::vector<XevEvent> found;
    kiv::test::eventually([&] {
      found = of_type(read_xev_log(log), type);
      return found.size() >= count;
    }, 30s);
    std::this_thread::sleep_for(200ms);
    return of_type(read_xev_log(log), type);
  }

  void activate(unsigned long window) {
    ASSERT_TRUE(platform->workspace().activate_window(window).ok());
    ASSERT_TRUE(kiv::test::eventually([&] {
      auto focused = platform->window_server().focused_window();
      return focused.ok() && *focused == std::optional<kiv::platform::WindowId>(window);
    }));
  }

  kiv::test::XDesktop& desktop = kiv::test::shared_desktop();
  std::shared_ptr<kiv::platform::Platform> platform;
  std::filesystem::path log;
  kiv::test::Child xev;
  unsigned long xev_window = 0;
  Rect frame;
};

// ------------------------------------------------------------------- pointer

TEST_F(NativeInputOnX, ADoubleClickArrivesTwiceAboutTheIntervalApartAndThePointerReturns) {
  move_pointer(5, 7);
  EXPECT_EQ(bridge::click_point(frame.x + 150, frame.y + 100, 0, 2, 200), kOk);
  auto presses = events_of("ButtonPress", 2);
  ASSERT_EQ(presses.size(), 2u);
  for (const auto& press : presses) {
    EXPECT_FALSE(press.synthetic);
    EXPECT_EQ(press.button, 1);
    EXPECT_EQ(press.x, 150);
    EXPECT_EQ(press.y, 100);
  }
  EXPECT_GE(presses[1].time - presses[0].time, 195);
  EXPECT_EQ(pointer(), (Point{5, 7}));
}

TEST_F(NativeInputOnX, ButtonCodesClickTheirButtons) {
  struct Case {
    std::int32_t code;
    int x_button;
  };
  const std::vector<Case> cases{{1, 3}, {2, 2}, {5, 1}, {0, 1}};
  for (const auto& c : cases) EXPECT_EQ(bridge::click_point(frame.x + 20, frame.y + 20, c.code, 1, 0), kOk);
  auto presses = events_of("ButtonPress", cases.size());
  ASSERT_EQ(presses.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(presses[i].button, cases[i].x_button) << cases[i].code;
}

TEST_F(NativeInputOnX, MoveAndLocationAgreeWithXdotool) {
  EXPECT_EQ(bridge::move_point(10, 20, 0), kOk);
  EXPECT_EQ(pointer(), (Point{10, 20}));
  for (auto [x, y] : {std::pair{0, 0}, std::pair{100, 50}, std::pair{1279, 799}}) {
    move_pointer(x, y);
    EXPECT_EQ(bridge::current_mouse_location(),
              (native::NativeMouseLocationResponse{double(x), double(y), std::nullopt, std::nullopt}));
  }
}

TEST_F(NativeInputOnX, APidTargetedClickIsSyntheticAtTheWindowPointAndMovesNothing) {
  move_pointer(700, 600);
  auto focus_before = focus();
  EXPECT_EQ(bridge::click_window_point(xev.pid(), xev_window, frame.x + 50, frame.y + 50, 50, 50, 0, 3, 0, 1), kOk);
  auto presses = events_of("ButtonPress", 3);
  ASSERT_EQ(presses.size(), 3u);
  for (const auto& press : presses) {
    EXPECT_TRUE(press.synthetic);
    EXPECT_EQ(press.window, xev_window);
    EXPECT_EQ(press.x, 50);
    EXPECT_EQ(press.y, 50);
  }
  EXPECT_EQ(pointer(), (Point{700, 600}));
  EXPECT_EQ(focus(), focus_before);
}

TEST_F(NativeInputOnX, ACompatibilityClickIsAMoveAPrimerAndAtMostADoubleClick) {
  move_pointer(700, 600);
  auto focus_before = focus();
  EXPECT_EQ(bridge::click_window_point(xev.pid(), xev_window, frame.x + 50, frame.y + 50, 50, 50, 0, 3, 0, 0), kOk);
  auto presses = events_of("ButtonPress", 3);
  ASSERT_EQ(presses.size(), 3u);  // the primer and two target presses, not three
  EXPECT_EQ(std::pair(presses[0].x, presses[0].y), std::pair(-1, -1));
  for (std::size_t i = 1; i < presses.size(); ++i) EXPECT_EQ(std::pair(presses[i].x, presses[i].y), std::pair(50, 50));
  for (const auto& press : presses) EXPECT_TRUE(press.synthetic);
  auto all = read_xev_log(log);
  auto first_motion = std::find_if(all.begin(), all.end(), [](const XevEvent& e) { return e.type == "MotionNotify" && e.synthetic; });
  auto first_press = std::find_if(all.begin(), all.end(), [](const XevEvent& e) { return e.type == "ButtonPress"; });
  ASSERT_NE(first_motion, all.end());
  EXPECT_LT(first_motion - all.begin(), first_press - all.begin());
  EXPECT_EQ(std::pair(first_motion->x, first_motion->y), std::pair(50, 50));
  EXPECT_EQ(pointer(), (Point{700, 600}));
  EXPECT_EQ(focus(), focus_before);
}

TEST_F(NativeInputOnX, ClickingAMessageButtonAnswersThatButton) {
  auto message = desktop.spawn({"xmessage", "-buttons", "Continue:7", "-title", "KIVCONT", "hello"});
  auto window = desktop.wait_for_window("KIVCONT");
  ASSERT_NE(window, 0u);
  // The button is the widget below the message text: the lowest subwindow.
  auto tree = desktop.run({"xwininfo", "-tree", "-id", std::to_string(window)}).out;
  std::regex child(R"(0x[0-9a-f]+ \(has no name\): \(\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
  Rect button{0, -1, 0, 0};
  for (std::sregex_iterator it(tree.begin(), tree.end(), child), end; it != end; ++it) {
    Rect r{std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[1]), std::stod((*it)[2])};
    if (r.y > button.y) button = r;
  }
  ASSERT_GT(button.width, 0) << tree;
  EXPECT_EQ(bridge::click_point(button.x + button.width / 2, button.y + button.height / 2, 0, 1, 0), kOk);
  EXPECT_EQ(message.wait(5s), 7);
}

TEST_F(NativeInputOnX, AnUnknownStrategyIsRefused) {
  EXPECT_EQ(bridge::click_window_point(xev.pid(), xev_window, 0, 0, 5, 5, 0, 1, 0, 2),
            (native::NativeActionResponse{false, "unsupported window click strategy",
                                          "use a WindowClickStrategy value supported by this macOS driver build"}));
}

// ------------------------------------------------------------------ scrolling

TEST_F(NativeInputOnX, ScrollingPressesWheelButtonsAndReturnsThePointer) {
  struct Case {
    double dx, dy;
    std::vector<int> buttons;
  };
  const std::vector<Case> cases{
      {0, 80, {4, 4}},  // two started 40-pixel steps up
      {0, -2.5, {5}},   // rounds to -3: one step down
      {41, 0, {6, 6}},  // left
      {-40, 0, {7}},    // right
      {0.4, -0.4, {}},  // rounds to nothing: nothing is posted
      {-3, 3, {4, 7}},  // vertical first
  };
  move_pointer(5, 7);
  std::vector<int> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(bridge::scroll_point(frame.x + 30, frame.y + 30, c.dx, c.dy), kOk);
    expected.insert(expected.end(), c.buttons.begin(), c.buttons.end());
  }
  auto presses = events_of("ButtonPress", expected.size());
  std::vector<int> seen;
  for (const auto& press : presses) {
    seen.push_back(press.button);
    EXPECT_FALSE(press.synthetic);
    EXPECT_EQ(std::pair(press.x, press.y), std::pair(30, 30));
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(pointer(), (Point{5, 7}));
}

TEST_F(NativeInputOnX, AWindowScrollIsSyntheticAtTheWindowPoint) {
  move_pointer(700, 600);
  EXPECT_EQ(bridge::scroll_window_point(xev.pid(), xev_window, frame.x + 40, frame.y + 40, 40, 40, 0, -40), kOk);
  EXPECT_EQ(bridge::scroll_window_point(xev.pid(), xev_window, frame.x + 40, frame.y + 40, 40, 40, 0, 90), kOk);
  auto presses = events_of("ButtonPress", 4);
  std::vector<int> buttons;
  for (const auto& press : presses) {
    buttons.push_back(press.button);
    EXPECT_TRUE(press.synthetic);
    EXPECT_EQ(std::pair(press.x, press.y), std::pair(40, 40));
  }
  EXPECT_EQ(buttons, (std::vector<int>{5, 4, 4, 4}));
  EXPECT_EQ(pointer(), (Point{700, 600}));
}

// ------------------------------------------------------------------- keyboard

TEST_F(NativeInputOnX, RefusedKeyListsAndEmptyTextPostNothing) {
  activate(xev_window);
  EXPECT_EQ(bridge::press_keys_foreground({}),
            (native::NativeActionResponse{false, "keys must not be empty", "provide at least one key"}));
  const native::NativeActionResponse refused{false, "failed to create key combination event",
                                             "check key codes and Accessibility permission"};
  EXPECT_EQ(bridge::press_keys_foreground({55, 70000}), refused);
  EXPECT_EQ(bridge::press_keys_foreground({-1}), refused);
  EXPECT_EQ(bridge::press_keys_foreground({55, 63}), refused);  // 63 has no X key
  EXPECT_EQ(bridge::type_text_foreground("", 8), kOk);
  EXPECT_EQ(bridge::press_key_foreground(6), kOk);  // z, so that the log shows what came before
  auto presses = events_of("KeyPress", 1);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].keysym_name, "z");
}

TEST_F(NativeInputOnX, AHotKeyPressesModifiersFirstAndReleasesThemLast) {
  activate(xev_window);
  EXPECT_EQ(bridge::hotkey_foreground(0, true, true, false, false), kOk);
  auto presses = events_of("KeyPress", 3);
  auto releases = events_of("KeyRelease", 3);
  ASSERT_EQ(presses.size(), 3u);
  ASSERT_EQ(releases.size(), 3u);
  EXPECT_EQ(presses[0].keysym_name, "Super_L");
  EXPECT_EQ(presses[1].keysym_name, "Shift_L");
  EXPECT_EQ(presses[2].keysym, 0x41u);  // 'A': Shift is down
  EXPECT_EQ(releases[0].keysym, 0x41u);
  EXPECT_EQ(releases[1].keysym_name, "Shift_L");
  EXPECT_EQ(releases[2].keysym_name, "Super_L");
  EXPECT_LT(presses[0].state, presses[1].state);
  EXPECT_LT(presses[1].state, presses[2].state);
  EXPECT_GT(releases[1].state, releases[2].state);
  for (const auto& e : presses) EXPECT_FALSE(e.synthetic);
}

TEST_F(NativeInputOnX, TypingIntoAWindowIsSyntheticAndLeavesTheFocus) {
  auto other = desktop.spawn({"xmessage", "-title", "KIV other", "other"});
  auto other_window = desktop.wait_for_window("KIV other");
  activate(other_window);
  auto focus_before = focus();
  EXPECT_EQ(bridge::type_text_in_window(xev.pid(), xev_window, "ab", 0), kOk);
  EXPECT_EQ(bridge::press_keys_in_window(xev.pid(), 0, {36}), kOk);  // window 0: the process's own window
  auto presses = events_of("KeyPress", 3);
  ASSERT_EQ(presses.size(), 3u);
  std::vector<std::string> typed;
  for (const auto& press : presses) {
    EXPECT_TRUE(press.synthetic);
    typed.push_back(press.keysym_name);
  }
  EXPECT_EQ(typed, (std::vector<std::string>{"a", "b", "Return"}));
  EXPECT_EQ(focus(), focus_before);
}

class TypingIntoAnEntry : public NativeInputOnX, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypingIntoAnEntry, TheEntryReceivesExactlyTheText) {
  ASSERT_EQ(desktop.run({"sh", "-c", "command -v zenity"}).exit_code, 0) << "zenity (package zenity) is not installed";
  const std::string layout = GetParam();
  ASSERT_EQ(desktop.run({"setxkbmap", layout}).exit_code, 0);
  auto out = desktop.directory() / ("entry-" + layout + ".txt");
  std::string title = "KIVTYPE-" + layout;
  // The entry prints its text in the locale's charset: UTF-8 whatever the test's.
  auto entry = desktop.spawn({"env", "NO_AT_BRIDGE=1", "LC_ALL=C.UTF-8", "zenity", "--entry", "--title", title}, out);
  auto window = desktop.wait_for_window(title, 20s);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(desktop.run({"xdotool", "windowactivate", "--sync", std::to_string(window)}).exit_code, 0);
  std::this_thread::sleep_for(300ms);  // GTK puts the keyboard focus in the entry

  const std::string text = "Grüße 👋 e\u0301";
  EXPECT_EQ(bridge::type_text_foreground(text, 8), kOk);
  EXPECT_EQ(bridge::press_key_foreground(36), kOk);
  EXPECT_EQ(entry.wait(10s), 0);
  std::ifstream in(out, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), text + "\n");
  desktop.run({"setxkbmap", "us"});
}

INSTANTIATE_TEST_SUITE_P(Layouts, TypingIntoAnEntry, ::testing::Values("us", "de"));

// ---------------------------------------------------------------- no display

// The display's own text and hint, never a permission to grant.
TEST(NativeInputWithoutDisplay, EveryCallAnswersItsFailure) {
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
  native::install_platform(kiv::platform::linux_x11::make_x11_platform({}));
  const native::NativeActionResponse no_display{false, "cannot open X display (unset)",
                                                "set DISPLAY to a running X server and retry"};
  EXPECT_EQ(bridge::click_point(250, 200, 0, 2, 200), no_display);
  EXPECT_EQ(bridge::move_point(10, 20, 0), no_display);
  EXPECT_EQ(bridge::scroll_point(10, 20, 0, 40), no_display);
  EXPECT_EQ(bridge::type_text_foreground("a", 0), no_display);
  EXPECT_EQ(bridge::press_keys_foreground({0}), no_display);
  auto location = bridge::current_mouse_location();
  EXPECT_EQ(location.error_message, "cannot open X display (unset)");
  EXPECT_EQ(location.recovery_hint, "set DISPLAY to a running X server and retry");
  native::install_platform(nullptr);
}

}  // namespace
}  // namespace kiv::driver_macos
