#pragma once
// Screen and window pixels.

#include <cstdint>
#include <optional>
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

// A capture as a PNG file of 8-bit RGBA pixels, and its size in pixels.
struct PngImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> png;
};

// A window's pixels and the desktop area they show (global coordinates).
struct WindowImage {
  RgbaImage image;
  std::optional<Rect> area;  // none: not known
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The screen inside `region` (global coordinates), clipped to the desktop.
  virtual Result<RgbaImage> capture_region(Rect region) = 0;
  // The same as a PNG file, the pixels unchanged. The default encodes what
  // `capture_region` returns; a platform may encode while it copies.
  virtual Result<PngImage> capture_region_png(Rect region);
  // The client area of a window, including the parts other windows cover
  // where the desktop keeps them. A missing window is `not_found` with the
  // message "window {number} not found".
  virtual Result<RgbaImage> capture_window(WindowId window) = 0;
  // The same with the area the pixels show: the window's client area, or
  // the part the screen shows when the desktop keeps no copy of the window
  // (a window partly off the screen). The default knows no area.
  virtual Result<WindowImage> capture_window_with_area(WindowId window) {
    auto image = capture_window(window);
    if (!image.ok()) return kiv::base::err(image.error());
    return WindowImage{std::move(*image), std::nullopt};
  }
};

}  // namespace kiv::platform
