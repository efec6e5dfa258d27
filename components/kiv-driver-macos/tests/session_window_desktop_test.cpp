// The window facade on a real X desktop (Xvfb with openbox), checked against
// xwininfo, xdotool and the launching process.

#include <gtest/gtest.h>

#include <regex>

#include "desktop_environment.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/driver_macos/window_api.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::driver_common::Rect;
using kiv::driver_common::TextMatcher;
using kiv::driver_common::Window;
using kiv::driver_common::WindowSelector;

Rect xwininfo_frame(kiv::test::XDesktop& desktop, unsigned long window) {
  const std::string out = desktop.run({"xwininfo", "-id", std::to_string(window)}).out;
  auto field = [&](const char* label) {
    std::smatch m;
    return std::regex_search(out, m, std::regex(std::string(label) + R"(:\s+(-?\d+))")) ? std::stod(m[1]) : -1.0;
  };
  return {{field("Absolute upper-left X"), field("Absolute upper-left Y")}, {field("Width"), field("Height")}};
}

class SessionWindowsOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = desktop.spawn({"xmessage", "-title", "KIV Session Dialog", "-geometry", "400x200+100+100", "-buttons",
                            "Continue:7", "Hello from kiv"});
    xid = desktop.wait_for_window("KIV Session Dialog");
    ASSERT_NE(xid, 0u);
    native::install_platform(kiv::platform::linux_x11::make_x11_platform({desktop.display(), std::chrono::seconds(5)}));
  }
  void TearDown() override { native::install_platform(nullptr); }

  kiv::test::XDesktop& desktop = kiv::test::shared_desktop();
  kiv::test::Child dialog;
  unsigned long xid = 0;
};

TEST_F(SessionWindowsOnX, ListsTheDialogAsXwininfoAndItsProcessSeeIt) {
  auto windows = WindowApi().list();
  ASSERT_TRUE(windows.ok()) << windows.error().to_string();
  const Window* found = nullptr;
  for (const auto& w : *windows) {
    if (w.reference.id == std::to_string(xid)) found = &w;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->title, "KIV Session Dialog");
  EXPECT_EQ(found->app_name, "Xmessage");
  EXPECT_EQ(found->app_bundle_id, "Xmessage");
  EXPECT_EQ(found->process_id, static_cast<std::uint32_t>(dialog.pid()));
  EXPECT_EQ(found->frame, xwininfo_frame(desktop, xid));
  EXPECT_TRUE(found->is_visible);

  auto by_title = WindowApi().resolve({TextMatcher::exact("KIV Session Dialog"), std::nullopt, false});
  ASSERT_TRUE(by_title.ok()) << by_title.error().to_string();
  EXPECT_EQ(*by_title, *found);

  kiv::driver_common::AppSelector app;
  app.bundle_id = TextMatcher::exact("Xmessage");
  auto by_bundle = WindowApi().resolve({TextMatcher::exact("KIV Session Dialog"), app, true});
  ASSERT_TRUE(by_bundle.ok()) << by_bundle.error().to_string();
  EXPECT_EQ(by_bundle->reference.id, std::to_string(xid));
}

TEST_F(SessionWindowsOnX, CapturesTheDialogAlsoWhenCoveredAndBringsItToTheFront) {
  auto window = WindowApi().resolve({TextMatcher::exact("KIV Session Dialog"), std::nullopt, false});
  ASSERT_TRUE(window.ok()) << window.error().to_string();
  auto shot = WindowApi().capture(*window);
  ASSERT_TRUE(shot.ok()) << shot.error().to_string();
  EXPECT_EQ(shot->backend, "macos.screencapturekit.ffi");
  EXPECT_EQ(shot->fallback_reason, std::nullopt);
  EXPECT_EQ(shot->bounds, window->frame);
  EXPECT_EQ(shot->image.width, static_cast<std::uint32_t>(window->frame.size.width));
  EXPECT_EQ(shot->image.height, static_cast<std::uint32_t>(window->frame.size.height));
  EXPECT_EQ(shot->scale_factor, 1.0);

  auto cover = desktop.spawn({"xmessage", "-title", "KIV Session Cover", "-geometry", "300x150+150+120",
                              "a window over the dialog"});
  const unsigned long cover_xid = desktop.wait_for_window("KIV Session Cover");
  ASSERT_NE(cover_xid, 0u);
  auto covered = WindowApi().capture(*window);
  ASSERT_TRUE(covered.ok()) << covered.error().to_string();
  EXPECT_EQ(covered->image, shot->image);

  auto active_window = [&] {
    auto active = desktop.run({"xdotool", "getactivewindow"}).out;
    return active.substr(0, active.find('\n'));
  };
  ASSERT_EQ(desktop.run({"xdotool", "windowactivate", "--sync", std::to_string(cover_xid)}).exit_code, 0);
  ASSERT_EQ(active_window(), std::to_string(cover_xid));
  kiv::driver_common::CaptureOptions settle;
  settle.activate_settle = kiv::base::Duration::zero();
  ASSERT_TRUE(WindowApi().capture_with(*window, settle).ok());
  ASSERT_TRUE(kiv::test::eventually([&] { return active_window() == std::to_string(xid); })) << active_window();

  // In front again, the screen at its frame is the window: the fallback
  // path gives the same pixels.
  WindowApiBackends no_native;
  no_native.capture_window_image = [](const native::NativeWindowCaptureRequest&) {
    native::NativeWindowCaptureResponse refused;
    refused.error_message = "refused";
    return refused;
  };
  std::optional<kiv::base::Result<kiv::driver_common::Capture, kiv::driver_common::DriverError>> fallback;
  ASSERT_TRUE(kiv::test::eventually([&] {
    fallback.emplace(WindowApi(no_native).capture(*window));
    return fallback->ok() && fallback->value().image == shot->image;
  }));
  EXPECT_EQ(fallback->value().fallback_reason,
            "macos native capture_window_image failed: refused; recovery=retry or run kiv doctor");
  EXPECT_EQ(fallback->value().backend, "x11.macos");
}

}  // namespace
}  // namespace kiv::driver_macos
