// Window capture.

#include <chrono>
#include <cstdint>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/bounded_wait.hpp"
#include "native/failure_forms.hpp"

namespace kiv::driver_macos::native {

namespace {

namespace platform = kiv::platform;

constexpr auto kCaptureTimeout = std::chrono::seconds(10);
// The platform bounds its own call by the same limit and then says why it
// failed; the wait here only catches a platform that does not.
constexpr auto kCaptureBackstop = kCaptureTimeout + std::chrono::seconds(1);

// The textual description of a capture error: its domain, code and
// localized description. Code 1 is a missing window, 2 any other failure.
std::string captureErrorDescription(const platform::Error& error) {
  int code = error.kind == platform::ErrorKind::not_found ? 1 : 2;
  return "Error Domain=KivMacosNative.Capture Code=" + std::to_string(code) + " \"" + error.message + "\"";
}

NativeWindowCaptureResponse captureFailed(const platform::Error& error) {
  return emptyWindowCaptureResponse("ScreenCaptureKit window capture failed: " + captureErrorDescription(error),
                                    "verify the target window is capturable and retry");
}

NativeWindowCaptureResponse timedOut() {
  return emptyWindowCaptureResponse("ScreenCaptureKit window capture timed out after 10s",
                                    "verify Screen Recording permission and retry");
}

// The desktop's own reason (which server did not answer) follows the text.
NativeWindowCaptureResponse timedOut(const platform::Error& error) {
  return emptyWindowCaptureResponse("ScreenCaptureKit window capture timed out after 10s: " + error.message,
                                    error.recovery_hint.empty() ? "verify Screen Recording permission and retry"
                                                                : error.recovery_hint);
}

}  // namespace

NativeWindowCaptureResponse emptyWindowCaptureResponse(std::string message, std::string recovery_hint) {
  NativeWindowCaptureResponse response;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeWindowCaptureResponse capture_window_image(NativeWindowCaptureRequest request) {
  // Negative numbers are window 0, which no capturable window has; numbers
  // beyond 32 bits are named as given rather than wrapped onto another window.
  const std::uint64_t window = request.window_id < 0 ? 0 : static_cast<std::uint64_t>(request.window_id);
  auto desktop = current_platform();
  if (!desktop) {
    return captureFailed({platform::ErrorKind::unavailable, "no desktop platform is available in this process", ""});
  }
  auto outcome = nativeWaitBounded<platform::Result<platform::WindowImage>>(
      kCaptureBackstop, [desktop, window] { return desktop->capture().capture_window_with_area(window); });
  if (!outcome) return timedOut();
  if (!outcome->ok()) {
    if (outcome->error().kind == platform::ErrorKind::timed_out) return timedOut(outcome->error());
    return captureFailed(outcome->error());
  }
  platform::RgbaImage& image = outcome->value().image;
  const auto area = outcome->value().area;
  const auto expected = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 4;
  if (image.width <= 0 || image.height <= 0 || image.rgba.size() != expected) {
    return emptyWindowCaptureResponse("failed to extract RGBA bytes from captured window",
                                      "retry capture or use a fallback capture method");
  }
  NativeWindowCaptureResponse response;
  response.image_width = image.width;
  response.image_height = image.height;
  response.rgba_bytes = std::move(image.rgba);
  if (area && area->width > 0 && area->height > 0) {
    response.bounds_x = area->x;
    response.bounds_y = area->y;
    response.bounds_width = area->width;
    response.bounds_height = area->height;
  }
  return response;
}

}  // namespace kiv::driver_macos::native
