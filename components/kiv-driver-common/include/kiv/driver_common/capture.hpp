#pragma once
// Captured images and what a capture operation is asked to do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/duration.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_common/geometry.hpp"

namespace kiv::driver_common {

// 8-bit RGBA, sRGB, rows top to bottom, tightly packed:
// pixels.size() == width * height * 4.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  // width * height * 4, or nothing when that does not fit a size_t.
  static std::optional<std::size_t> byte_length(std::uint32_t width, std::uint32_t height);

  // The image over the first width * height * 4 bytes of `bytes` (extra
  // bytes are dropped); nothing when there are fewer bytes or the size
  // overflows.
  static std::optional<RgbaImage> from_raw(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes);

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// One captured image and how its pixels map back to logical points. The
// pixel size may exceed `bounds` by `scale_factor`.
struct Capture {
  RgbaImage image;
  Rect bounds;                // the logical screen area the pixels show
  double scale_factor = 1.0;  // pixels per logical point of the source
  std::string backend;        // the capture path that produced the pixels
  std::optional<std::string> fallback_reason;  // why the preferred path was not used
};

// A whole display.
struct DisplayCapture {
  Display display;
  Capture capture;
};

// A region inside one display.
struct RegionCapture {
  Display display;
  Capture capture;
};

// What a capture operation is asked to do besides capturing its target; each
// operation refuses the options that do not apply to it.
struct CaptureOptions {
  std::optional<Rect> region;
  std::optional<std::string> display;        // identifier or name
  std::optional<std::string> nested_window;   // a window inside the target
  // Bring the target's application to the front and wait this long first.
  std::optional<kiv::base::Duration> activate_settle;
  friend bool operator==(const CaptureOptions&, const CaptureOptions&) = default;
};

}  // namespace kiv::driver_common
