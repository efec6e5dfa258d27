#pragma once
// Screen and window pixels.

#include <cstdint>
#include <vector>

#include "kiv/platform/error.hpp"
#include "kiv/platform/geometry.hpp"
#include "kiv/platform/workspace.hpp"

namespace kiv::platform {

// Row after row from the top, 4 bytes per pixel (red, green, blue, alpha,
// premultiplied), no padding: rgba.size() == width * height * 4.
struct RgbaImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The screen inside `region` (global coordinates), clipped to the desktop.
  virtual Result<RgbaImage> capture_region(Rect region) = 0;
  // The client area of a window, including the parts other windows cover
  // where the desktop keeps them. A missing window is `not_found` with the
  // message "window {number} not found".
  virtual Result<RgbaImage> capture_window(WindowId window) = 0;
};

}  // namespace kiv::platform
