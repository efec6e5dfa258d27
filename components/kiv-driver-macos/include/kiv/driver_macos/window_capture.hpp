#pragma once
// The native window screenshot, decoded.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::native::capture {

inline constexpr const char* kNativeWindowCaptureBackend = "macos.screencapturekit.ffi";

struct NativeWindowCapture {
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom, tightly packed
  std::int64_t width = 0;
  std::int64_t height = 0;
  // The desktop area the pixels show, in points; width and height 0 when
  // the native side does not say.
  double bounds_x = 0;
  double bounds_y = 0;
  double bounds_width = 0;
  double bounds_height = 0;
  friend bool operator==(const NativeWindowCapture&, const NativeWindowCapture&) = default;
};

// The native screenshot call; the default is the bridge.
using WindowImageCapturer = std::function<NativeWindowCaptureResponse(const NativeWindowCaptureRequest&)>;
WindowImageCapturer bridge_window_image_capturer();

// The capture, or the failure text: the rendered native failure, overflowing
// dimensions, or a byte count that differs from width * height * 4.
kiv::base::Result<NativeWindowCapture, std::string> decode_window_capture(NativeWindowCaptureResponse response);

kiv::base::Result<NativeWindowCapture, std::string> capture_window_rgba(
    std::int64_t window_id, const WindowImageCapturer& capturer = bridge_window_image_capturer());

}  // namespace kiv::driver_macos::native::capture
