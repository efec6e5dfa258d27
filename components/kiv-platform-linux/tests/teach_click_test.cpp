// Teach-click on a private X desktop: xdotool presses Ready and then clicks;
// the press is observed where and with what it happened, and an xev window
// under the pointer still receives it.

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "x_desktop.hpp"
#include "xev_log.hpp"

#include <X11/Xlib.h>
#undef Status

namespace kiv::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;
using Taught = Result<std::optional<ObservedPress>>;

// The centre of the Ready button, relative to the panel.
constexpr int kReadyX = 294, kReadyY = 104;

kiv::test::DesktopOptions without_window_manager() {
  kiv::test::DesktopOptions options;
  options.window_manager = false;
  return options;
}

class TeachClickLive : public ::testing::Test {
 protected:
  void TearDown() override {
    // A watch still waiting ends when its server goes.
    if (teaching.valid() && teaching.wait_for(0s) != std::future_status::ready) desktop.reset();
  }

  void start(std::string prompt, std::chrono::milliseconds timeout) {
    teaching = std::async(std::launch::async, [this, prompt = std::move(prompt), timeout] {
      return platform->click_watch().teach(prompt, timeout);
    });
  }

  // The panel shows once the services module is loaded and has drawn it:
  // seconds on a loaded machine.
  unsigned long panel() {
    auto found = desktop->run({"xdotool", "search", "--sync", "--name", kTeachClickPanelTitle}, 60s);
    return found.exit_code == 0 ? std::stoul(found.out) : 0;
  }

  void press_ready() {
    auto window = panel();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(desktop->run({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(kReadyX),
                            std::to_string(kReadyY), "click", "1"})
                  .exit_code,
              0);
  }

  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    ASSERT_EQ(desktop->run(arguments).exit_code, 0);
  }

  // The answer, or a failure when the watch never answers.
  Taught answer() {
    if (teaching.wait_for(30s) != std::future_status::ready) desktop.reset();
    return teaching.get();
  }

  // No window manager: the panel stands where it asks to, and the desktop starts faster.
  std::unique_ptr<kiv::test::XDesktop> desktop = std::make_unique<kiv::test::XDesktop>(without_window_manager());
  std::unique_ptr<Platform> platform = make_x11_platform({desktop->display(), 5s});
  std::future<Taught> teaching;
};

std::int64_t unix_ms(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

TEST_F(TeachClickLive, RightClickIsObservedAndStillReachesTheWindowUnderThePointer) {
  auto log = desktop->directory() / "xev.log";
  auto xev = desktop->spawn({"xev", "-geometry", "300x200+100+100", "-name", "KIVXEV"}, log);
  ASSERT_NE(desktop->wait_for_window("KIVXEV"), 0u);

  auto before = std::chrono::system_clock::now();
  start("Click\nthe target", 5000ms);
  press_ready();
  xdotool({"mousemove", "200", "150", "click", "3"});
  auto taught = answer();
  auto after = std::chrono::system_clock::now();

  ASSERT_TRUE(taught.ok()) << taught.error().message;
  ASSERT_TRUE(taught->has_value());
  EXPECT_EQ((*taught)->at, (Point{200, 150}));
  EXPECT_EQ((*taught)->button, 3);
  EXPECT_GE(unix_ms((*taught)->seen_at), unix_ms(before));
  EXPECT_LE(unix_ms((*taught)->seen_at), unix_ms(after));

  std::vector<kiv::test::XevEvent> presses;
  ASSERT_TRUE(kiv::test::eventually([&] {
    presses = kiv::test::of_type(kiv::test::read_xev_log(log), "ButtonPress");
    return !presses.empty();
  }));
  EXPECT_EQ(presses[0].button, 3);
  EXPECT_EQ(presses[0].root_x, 200);
  EXPECT_EQ(presses[0].root_y, 150);
  EXPECT_FALSE(presses[0].synthetic);
}

struct PressCase {
  const char* name;
  std::vector<std::string> xdotool;
  int button;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class TeachClickPresses : public TeachClickLive, public ::testing::WithParamInterface<PressCase> {};

TEST_P(TeachClickPresses, TheFirstPressAfterReadyIsTaken) {
  start("Click the target", 5000ms);
  press_ready();
  xdotool(GetParam().xdotool);
  auto taught = answer();
  ASSERT_TRUE(taught.ok()) << taught.error().message;
  ASSERT_TRUE(taught->has_value());
  EXPECT_EQ((*taught)->button, GetParam().button);
  EXPECT_EQ((*taught)->at, (Point{640, 400}));
}

INSTANTIATE_TEST_SUITE_P(
    Presses, TeachClickPresses,
    ::testing::Values(PressCase{"middle", {"mousemove", "640", "400", "click", "2"}, 2},
                      PressCase{"two_quick_presses", {"mousemove", "640", "400", "click", "3", "click", "1"}, 3},
                      PressCase{"wheel_turns_are_not_presses", {"mousemove", "640", "400", "click", "5", "click", "1"}, 1}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(TeachClickLive, NoPressAfterReadyIsNone) {
  start("Click the target", 1ms);
  press_ready();
  auto taught = answer();
  ASSERT_TRUE(taught.ok()) << taught.error().message;
  EXPECT_FALSE(taught->has_value());
}

TEST_F(TeachClickLive, ClosingThePanelInsteadOfReadyFails) {
  start("Click the target", 5000ms);
  auto window = panel();
  ASSERT_NE(window, 0u);
  Display* display = XOpenDisplay(desktop->display().c_str());
  ASSERT_NE(display, nullptr);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, window, False, NoEventMask, &close);
  XCloseDisplay(display);

  auto taught = answer();
  ASSERT_FALSE(taught.ok());
  EXPECT_EQ(taught.error().kind, ErrorKind::failed);
  EXPECT_EQ(taught.error().message, "the teach-click panel was closed before Ready was pressed");
}

}  // namespace
}  // namespace kiv::platform::linux_x11
