#include "kiv/driver_macos/window_capture.hpp"

#include "kiv/driver_macos/native_call.hpp"

namespace kiv::driver_macos::native::capture {

WindowImageCapturer bridge_window_image_capturer() {
  return [](const NativeWindowCaptureRequest& request) {
    return kiv::driver_macos::bridge::capture_window_image(request);
  };
}

kiv::base::Result<NativeWindowCapture, std::string> decode_window_capture(NativeWindowCaptureResponse response) {
  if (response.error_message) {
    return kiv::base::err(error::native_driver_error("capture_window_image", std::move(response.error_message),
                                                     std::move(response.recovery_hint))
                              .to_string());
  }
  std::int64_t pixels = 0;
  std::int64_t expected = 0;
  if (__builtin_mul_overflow(response.image_width, response.image_height, &pixels) ||
      __builtin_mul_overflow(pixels, std::int64_t{4}, &expected)) {
    return kiv::base::err("native window capture dimensions overflowed");
  }
  const auto actual = response.rgba_bytes.size();
  if (expected < 0 || static_cast<std::uint64_t>(expected) != actual) {
    return kiv::base::err("native window capture returned " + std::to_string(actual) + " RGBA bytes for " +
                          std::to_string(response.image_width) + "x" + std::to_string(response.image_height) +
                          " image; expected " + std::to_string(expected));
  }
  return NativeWindowCapture{std::move(response.rgba_bytes), response.image_width,  response.image_height,
                             response.bounds_x,                response.bounds_y,     response.bounds_width,
                             response.bounds_height};
}

kiv::base::Result<NativeWindowCapture, std::string> capture_window_rgba(std::int64_t window_id,
                                                                        const WindowImageCapturer& capturer) {
  return decode_window_capture(capturer(NativeWindowCaptureRequest{window_id}));
}

}  // namespace kiv::driver_macos::native::capture
