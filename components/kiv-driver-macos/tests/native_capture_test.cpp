// Window capture through the native layer: the failure forms over a scripted
// desktop, and the real pixels under Xvfb against ImageMagick's reading.

#include <gtest/gtest.h>

#include <memory>

#include "desktop_environment.hpp"
#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "native_silent_server.hpp"

namespace kiv::driver_macos {
namespace {

using namespace native;
using kiv::platform::ErrorKind;
using kiv::platform::FakeCall;
using kiv::platform::FakePlatform;
using kiv::platform::RgbaImage;

constexpr const char* kCapturable = "verify the target window is capturable and retry";

std::shared_ptr<FakePlatform> fake_with_window(std::uint64_t id, RgbaImage image) {
  auto fake = std::make_shared<FakePlatform>();
  kiv::platform::WindowInfo window;
  window.id = id;
  window.frame = {10, 10, double(image.width), double(image.height)};
  fake->add_window(window);
  fake->desktop().window_images[id] = std::move(image);
  return fake;
}

NativeWindowCaptureResponse capture(std::int64_t window_id) {
  NativeWindowCaptureRequest request;
  request.window_id = window_id;
  return bridge::capture_window_image(request);
}

void expect_failure(const NativeWindowCaptureResponse& response, const std::string& message, const std::string& hint) {
  EXPECT_EQ(response.error_message, message);
  EXPECT_EQ(response.recovery_hint, hint);
  EXPECT_EQ(response.image_width, 0);
  EXPECT_EQ(response.image_height, 0);
  EXPECT_TRUE(response.rgba_bytes.empty());
}

TEST(NativeCapture, AnswersThePixelsOfTheWindow) {
  RgbaImage image{2, 1, {1, 2, 3, 255, 0, 0, 0, 0}};
  install_platform(fake_with_window(42, image));
  auto response = capture(42);
  EXPECT_FALSE(response.error_message.has_value());
  EXPECT_FALSE(response.recovery_hint.has_value());
  EXPECT_EQ(response.image_width, 2);
  EXPECT_EQ(response.image_height, 1);
  EXPECT_EQ(response.rgba_bytes, image.rgba);
}

TEST(NativeCapture, FailureForms) {
  const std::string failed = "ScreenCaptureKit window capture failed: Error Domain=KivMacosNative.Capture ";
  struct Case {
    std::string name;
    std::int64_t window_id;
    std::optional<kiv::platform::Error> platform_error;
    RgbaImage image;
    std::string message;
    std::string hint;
  };
  RgbaImage good{1, 1, {9, 9, 9, 255}};
  std::vector<Case> cases{
      {"negative id is window 0", -3, std::nullopt, good, failed + "Code=1 \"window 0 not found\"", kCapturable},
      {"unknown window", 123456, std::nullopt, good, failed + "Code=1 \"window 123456 not found\"", kCapturable},
      {"id beyond 32 bits is not wrapped", 4294967296 + 7, std::nullopt, good,
       failed + "Code=1 \"window 4294967303 not found\"", kCapturable},
      {"desktop refuses", 7, kiv::platform::Error{ErrorKind::failed, "window 7 is not on screen", ""}, good,
       failed + "Code=2 \"window 7 is not on screen\"", kCapturable},
      {"desktop too slow", 7, kiv::platform::Error{ErrorKind::timed_out, "X display :5 did not answer", ""}, good,
       "ScreenCaptureKit window capture timed out after 10s: X display :5 did not answer",
       "verify Screen Recording permission and retry"},
      {"byte count does not match the size", 7, std::nullopt, RgbaImage{2, 2, {1, 2, 3, 4}},
       "failed to extract RGBA bytes from captured window", "retry capture or use a fallback capture method"},
      {"empty image", 7, std::nullopt, RgbaImage{0, 0, {}}, "failed to extract RGBA bytes from captured window",
       "retry capture or use a fallback capture method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = fake_with_window(7, c.image);
    if (c.platform_error) fake->fail(FakeCall::capture_window, *c.platform_error);
    install_platform(fake);
    expect_failure(capture(c.window_id), c.message, c.hint);
  }
}

TEST(NativeCapture, WithoutADesktopPlatformSaysSo) {
  install_platform(nullptr);
  auto response = capture(5);
  ASSERT_TRUE(response.error_message.has_value());
  EXPECT_EQ(response.error_message->rfind("ScreenCaptureKit window capture failed: ", 0), 0u);
  EXPECT_EQ(response.recovery_hint, kCapturable);
}

// ImageMagick's reading of a window, as raw RGBA.
std::vector<std::uint8_t> import_rgba(kiv::test::XDesktop& desktop, unsigned long window) {
  auto out = desktop.run({"import", "-silent", "-window", std::to_string(window), "-depth", "8", "rgba:-"}).out;
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

TEST(NativeCaptureOnX, EqualsImportUnobscuredAndStaysTheSameWhenCovered) {
  auto& desktop = kiv::test::shared_desktop();
  install_platform(kiv::platform::linux_x11::make_x11_platform({desktop.display(), std::chrono::seconds(5)}));
  auto target = desktop.spawn({"xmessage", "-title", "KIV native capture", "-geometry", "+220+160", "-fg", "blue",
                               "-bg", "orange", "native capture pixels"});
  unsigned long window = desktop.wait_for_window("KIV native capture");
  ASSERT_NE(window, 0u);
  auto geometry = desktop.run({"xwininfo", "-id", std::to_string(window)}).out;

  auto shot = capture(static_cast<std::int64_t>(window));
  ASSERT_FALSE(shot.error_message.has_value()) << *shot.error_message;
  EXPECT_NE(geometry.find("Width: " + std::to_string(shot.image_width) + "\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: " + std::to_string(shot.image_height) + "\n"), std::string::npos) << geometry;
  ASSERT_EQ(shot.rgba_bytes.size(), std::size_t(shot.image_width * shot.image_height * 4));
  EXPECT_EQ(shot.rgba_bytes, import_rgba(desktop, window));
  for (std::size_t i = 3; i < shot.rgba_bytes.size(); i += 4) ASSERT_EQ(shot.rgba_bytes[i], 255) << i;

  auto cover = desktop.spawn({"xmessage", "-title", "KIV native cover", "-geometry", "+230+170",
                              "a window on top of the captured one"});
  ASSERT_NE(desktop.wait_for_window("KIV native cover"), 0u);
  auto covered = capture(static_cast<std::int64_t>(window));
  ASSERT_FALSE(covered.error_message.has_value()) << *covered.error_message;
  EXPECT_EQ(covered.rgba_bytes, shot.rgba_bytes);

  auto missing = capture(123456);
  ASSERT_TRUE(missing.error_message.has_value());
  EXPECT_NE(missing.error_message->find("window 123456 not found"), std::string::npos) << *missing.error_message;
}

TEST(NativeCaptureOnX, ASilentServerEndsInTheTimeOut) {
  kiv::test::SilentXServer server;
  ASSERT_TRUE(server.ready());
  install_platform(kiv::platform::linux_x11::make_x11_platform({server.display(), std::chrono::seconds(10)}));
  auto response = capture(5);
  ASSERT_TRUE(response.error_message.has_value());
  EXPECT_EQ(*response.error_message, "ScreenCaptureKit window capture timed out after 10s: X display " +
                                         server.display() + " did not answer within 10000 ms");
  install_platform(nullptr);
}

}  // namespace
}  // namespace kiv::driver_macos
