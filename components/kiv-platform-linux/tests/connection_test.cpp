#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "desktop_environment.hpp"
#include "x11.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace kiv::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

bool socket_answers(const std::string& path, bool abstract) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t offset = abstract ? 1 : 0;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(fd);
  return connected;
}

// A display number nobody serves: no socket file and no abstract socket.
int free_display_number(int first = 3900, int end = 4000) {
  for (int n = first; n < end; ++n) {
    std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    bool locked = std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock");
    if (!locked && !std::filesystem::exists(path) && !socket_answers(path, true)) return n;
  }
  return -1;
}

// An X "server" that accepts connections and never says a word.
class SilentServer {
 public:
  SilentServer() {
    number_ = free_display_number();
    path_ = "/tmp/.X11-unix/X" + std::to_string(number_);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    std::filesystem::create_directories("/tmp/.X11-unix");
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
  }
  // The listening socket stays open until the process ends: an open left
  // waiting on it must not wake while the process exits and tears the X
  // library down under it.
  ~SilentServer() {
    if (bound_) std::filesystem::remove(path_);
  }
  bool ready() const { return bound_; }
  std::string display() const { return ":" + std::to_string(number_); }

 private:
  int number_ = -1;
  int fd_ = -1;
  bool bound_ = false;
  std::string path_;
};

TEST(Connection, WithoutADisplayEveryCallNamesTheMissingDisplay) {
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
  int free_number = free_display_number();
  ASSERT_GT(free_number, 0);
  struct Case {
    std::optional<std::string> name;
    std::string message;
  };
  std::vector<Case> cases{{std::nullopt, "cannot open X display (unset)"},
                          {":" + std::to_string(free_number), "cannot open X display :" + std::to_string(free_number)}};
  for (const auto& c : cases) {
    auto platform = make_x11_platform({c.name, 2s});
    auto listed = platform->window_server().list_windows();
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, ErrorKind::unavailable);
    EXPECT_EQ(listed.error().message, c.message);
    EXPECT_EQ(listed.error().recovery_hint, "set DISPLAY to a running X server and retry");
    EXPECT_EQ(platform->capture().capture_window(1).error().message, c.message);
    std::vector<InputEvent> move{PointerMove{{1, 1}}};
    EXPECT_EQ(platform->input().post(move).error().message, c.message);
  }
}

TEST(Connection, ASilentServerTimesOutInsteadOfHanging) {
  SilentServer server;
  ASSERT_TRUE(server.ready());
  auto platform = make_x11_platform({server.display(), 300ms});
  auto started = std::chrono::steady_clock::now();
  auto listed = platform->window_server().list_windows();
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().kind, ErrorKind::timed_out);
  EXPECT_LT(waited, 5s);  // bounded: an unbounded wait would never return

  auto report = platform->permissions().probe(300ms);
  EXPECT_EQ(report.window_capture.state, PermissionState::timed_out);
  EXPECT_TRUE(report.window_capture.detail.has_value());
}

TEST(Connection, ALostServerIsAnErrorNotTheEndOfTheProcess) {
  // A number far from those servers pick for themselves, so that no other
  // test's server takes it over once this one is gone.
  int number = free_display_number(3800, 3900);
  ASSERT_GT(number, 0);
  auto desktop = std::make_unique<kiv::test::XDesktop>(kiv::test::DesktopOptions{false, {}, number});
  std::string display = desktop->display();
  auto platform = make_x11_platform({display, 2s});
  ASSERT_TRUE(platform->window_server().list_displays().ok());
  // Errors are values: Xlib's complaints about the dead connection (its
  // closing requests) must not reach standard error either.
  testing::internal::CaptureStderr();
  desktop.reset();  // the server goes away under an open connection
  auto after = platform->window_server().list_displays();
  // The next call tries to reconnect, and says why it cannot.
  auto again = platform->window_server().list_windows();
  platform.reset();
  const std::string complaints = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().kind, ErrorKind::unavailable);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "cannot open X display " + display);
  EXPECT_EQ(complaints, "");
}

// Another client of the server that holds it grabbed while asked to, as a
// screen locker or a stuck client does.
class ServerGrabber {
 public:
  explicit ServerGrabber(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~ServerGrabber() {
    if (display_) XCloseDisplay(display_);
  }
  ServerGrabber(const ServerGrabber&) = delete;
  ServerGrabber& operator=(const ServerGrabber&) = delete;
  bool opened() const { return display_ != nullptr; }
  void grab() {
    XGrabServer(display_);
    XSync(display_, False);
  }
  void release() {
    XUngrabServer(display_);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// A call that meets a server grabbed beyond its limit is the first to ask
// for XTEST on its connection; the connection is dropped, and the next one
// finds the extension (and every other) as the server has it.
TEST(Connection, AServerGrabbedBeyondACallsLimitLeavesTheNextConnectionWhole) {
  kiv::test::XDesktop desktop({false, {}});
  auto platform = make_x11_platform({desktop.display(), 1s});
  ASSERT_TRUE(platform->input().pointer_location().ok());  // connected, no extension asked for yet
  ServerGrabber other(desktop.display());
  ASSERT_TRUE(other.opened());
  other.grab();
  auto stalled = platform->permissions().probe(1s);
  EXPECT_EQ(stalled.accessibility.state, PermissionState::timed_out);
  other.release();

  std::vector<InputEvent> move{PointerMove{{5, 6}}};
  auto moved = platform->input().post(move);
  EXPECT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_EQ(platform->input().pointer_location().value(), (Point{5, 6}));
  auto report = platform->permissions().probe(3s);
  EXPECT_EQ(report.accessibility.state, PermissionState::granted) << report.accessibility.detail.value_or("");
}

TEST(Permissions, GrantedOnAFullDesktop) {
  auto platform = make_x11_platform({kiv::test::shared_desktop().display(), 3s});
  auto report = platform->permissions().probe(3s);
  for (const auto* probe : {&report.accessibility, &report.screen_recording, &report.window_capture, &report.automation}) {
    EXPECT_EQ(probe->state, PermissionState::granted);
    EXPECT_FALSE(probe->detail.has_value());
  }
}

TEST(Permissions, WithoutADisplayNothingIsGranted) {
  auto report = make_x11_platform({std::nullopt, 3s})->permissions().probe(3s);
  EXPECT_EQ(report.accessibility.state, PermissionState::missing);
  EXPECT_EQ(report.screen_recording.state, PermissionState::missing);
  EXPECT_EQ(report.window_capture.state, PermissionState::failed);
  EXPECT_EQ(report.window_capture.detail, "cannot open X display (unset)");
}

TEST(Permissions, WithoutXtestSyntheticInputIsMissing) {
  kiv::test::XDesktop desktop({false, {"-extension", "XTEST"}});
  auto platform = make_x11_platform({desktop.display(), 3s});
  auto report = platform->permissions().probe(3s);
  EXPECT_EQ(report.accessibility.state, PermissionState::missing);
  EXPECT_EQ(report.screen_recording.state, PermissionState::granted) << report.screen_recording.detail.value_or("");
  std::vector<InputEvent> move{PointerMove{{1, 1}}};
  auto posted = platform->input().post(move);
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error().kind, ErrorKind::unavailable);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
