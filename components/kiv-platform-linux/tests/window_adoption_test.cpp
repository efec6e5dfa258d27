#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "x11.hpp"

#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "settled_listing.hpp"
#include "window_list.hpp"
#include "x_connection.hpp"
#include "x_desktop.hpp"

namespace kiv::platform::linux_x11 {
namespace {

// Plays a window manager adopting one window: a top-level frame, not mapped
// yet, holding a mapped client in NormalState.
class AdoptingManager {
 public:
  explicit AdoptingManager(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    root_ = DefaultRootWindow(d_);
    frame_ = XCreateSimpleWindow(d_, root_, 50, 60, 200, 100, 0, 0, 0);
    client_ = XCreateSimpleWindow(d_, frame_, 0, 0, 200, 100, 0, 0, 0);
    XStoreName(d_, client_, "KIV adopted");
    ::Atom wm_state = XInternAtom(d_, "WM_STATE", False);
    long state[2] = {NormalState, None};
    XChangeProperty(d_, client_, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(state),
                    2);
    XMapWindow(d_, client_);
    XSync(d_, False);
  }
  ~AdoptingManager() {
    join();
    if (d_) XCloseDisplay(d_);
  }
  void join() {
    if (mapper_.joinable()) mapper_.join();
  }

  bool ok() const { return d_ != nullptr; }
  ::Window client() const { return client_; }

  // Maps the frame once someone watches the root's children, as a lister
  // that waits for the adoption to finish does; gives up after 10 s.
  void map_frame_when_watched() {
    mapper_ = std::thread([this] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        if (substructure_watched()) {
          watched_ = true;
          map_frame();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  bool was_watched() const { return watched_; }

  void map_frame() {
    XMapWindow(d_, frame_);
    XSync(d_, False);
  }

  bool substructure_watched() {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, root_, &a);
    return (a.all_event_masks & SubstructureNotifyMask) != 0;
  }

 private:
  Display* d_;
  ::Window root_ = 0, frame_ = 0, client_ = 0;
  std::thread mapper_;
  std::atomic<bool> watched_{false};
};

bool listed(const std::vector<WindowInfo>& windows, ::Window id) {
  return std::any_of(windows.begin(), windows.end(), [&](const WindowInfo& w) { return w.id == id; });
}

TEST(WindowListWhileAdopting, AWindowWaitingForItsFrameIsListedOnceTheFrameIsMapped) {
  kiv::test::XDesktop desktop({false, {}});
  auto platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
  AdoptingManager manager(desktop.display());
  ASSERT_TRUE(manager.ok());
  manager.map_frame_when_watched();
  auto windows = platform->window_server().list_windows();
  manager.join();
  ASSERT_TRUE(windows.ok()) << windows.error().message;
  EXPECT_TRUE(manager.was_watched());
  EXPECT_TRUE(listed(*windows, manager.client()));
  // The lister's watch on the root is gone again.
  EXPECT_FALSE(manager.substructure_watched());
}

// The manager maps the frame once the listing has looked at it and before
// the look for windows waiting for their frames: that look finds none
// waiting, yet the listing misses the window.
TEST(WindowListWhileAdopting, AFrameMappedJustAfterTheListingLookedIsListed) {
  kiv::test::XDesktop desktop({false, {}});
  AdoptingManager manager(desktop.display());
  ASSERT_TRUE(manager.ok());
  auto x = XConnection::open(desktop.display(), std::chrono::seconds(5));
  ASSERT_TRUE(x.ok()) << x.error().message;
  auto list_once = [&] {
    std::vector<WindowInfo> out;
    for (const auto& client : stacked_clients(**x)) {
      auto info = read_window(**x, client, {});
      if (info && info->on_screen) out.push_back(std::move(*info));
    }
    return out;
  };
  bool mapped = false;
  auto adoption_of = [&](XConnection& c) {
    if (!std::exchange(mapped, true)) manager.map_frame();
    return adoption_in_progress(c);
  };
  auto windows = settled_listing(**x, list_once, {}, adoption_of);
  EXPECT_TRUE(mapped);
  EXPECT_TRUE(listed(windows, manager.client()));
}

TEST(WindowListWhileAdopting, AFrameThatStaysUnmappedEndsTheWaitWithoutTheWindow) {
  kiv::test::XDesktop desktop({false, {}});
  auto platform = make_x11_platform({desktop.display(), std::chrono::seconds(5)});
  AdoptingManager manager(desktop.display());
  ASSERT_TRUE(manager.ok());
  auto other = desktop.spawn({"xmessage", "-title", "KIV shown", "-geometry", "+300+200", "shown"});
  auto shown = desktop.wait_for_window("KIV shown");
  ASSERT_NE(shown, 0u);
  auto windows = platform->window_server().list_windows();
  ASSERT_TRUE(windows.ok()) << windows.error().message;
  EXPECT_TRUE(listed(*windows, shown));
  EXPECT_FALSE(listed(*windows, manager.client()));
  auto found = platform->window_server().find_window(manager.client());
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_FALSE((*found)->on_screen);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
