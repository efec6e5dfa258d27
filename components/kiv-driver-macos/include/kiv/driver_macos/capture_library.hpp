#pragma once
// The screen-capture library the session enumerates and captures monitors
// with, and falls back to for window pictures. The desktop's library works
// over the native layer's platform (`current_platform()`); tests install a
// fake (fake_capture_library.hpp).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::driver_macos {

// Every library failure is a text.
template <typename T>
using LibraryResult = kiv::base::Result<T, std::string>;

// One monitor as the library reports it. Each property read may fail on its
// own; the identifier is always known.
struct LibraryMonitor {
  std::uint32_t id = 0;
  LibraryResult<std::int32_t> x = 0;
  LibraryResult<std::int32_t> y = 0;
  LibraryResult<std::uint32_t> width = 0u;
  LibraryResult<std::uint32_t> height = 0u;
  LibraryResult<float> scale_factor = 1.0f;
  LibraryResult<bool> is_builtin = false;
  LibraryResult<bool> is_primary = false;
};

// 8-bit RGBA, rows top to bottom, tightly packed (when the library is sound:
// callers check the length).
struct LibraryImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A capture as a PNG file of 8-bit RGBA pixels, and its size in pixels.
struct LibraryPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> png;
};

// One on-screen window. The frame (global coordinates) is what the desktop's
// library crops the screen to.
struct LibraryWindow {
  std::uint32_t id = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class CaptureLibrary {
 public:
  virtual ~CaptureLibrary() = default;

  // Opens the backend texts, e.g. "x11" in "x11.macos".
  virtual std::string_view short_name() const = 0;

  // The monitors in a stable order.
  virtual LibraryResult<std::vector<LibraryMonitor>> monitors() = 0;
  // The whole of one monitor.
  virtual LibraryResult<LibraryImage> capture_monitor(const LibraryMonitor& monitor) = 0;
  // The same as a PNG file. The default encodes what `capture_monitor`
  // returns; a library may encode while it copies.
  virtual LibraryResult<LibraryPng> capture_monitor_png(const LibraryMonitor& monitor);
  // A rectangle of one monitor, in its own coordinates (offsets from its
  // top-left corner, in the units of its frame).
  virtual LibraryResult<LibraryImage> capture_monitor_region(const LibraryMonitor& monitor, std::uint32_t x,
                                                             std::uint32_t y, std::uint32_t width,
                                                             std::uint32_t height) = 0;

  // The on-screen windows.
  virtual LibraryResult<std::vector<LibraryWindow>> windows() = 0;
  // One of them.
  virtual LibraryResult<LibraryImage> capture_window(const LibraryWindow& window) = 0;
};

// The library over the desktop platform of the native layer: monitors from
// the window server, captures as crops of the screen ("x11").
std::unique_ptr<CaptureLibrary> make_platform_capture_library();

// The library the session uses: the installed one, else the desktop's.
std::shared_ptr<CaptureLibrary> current_capture_library();

// Uses `library` from now on; null goes back to the desktop's.
void install_capture_library(std::shared_ptr<CaptureLibrary> library);

// Installs a library for the life of one scope (tests).
class ScopedCaptureLibrary {
 public:
  explicit ScopedCaptureLibrary(std::shared_ptr<CaptureLibrary> library);
  ~ScopedCaptureLibrary();
  ScopedCaptureLibrary(const ScopedCaptureLibrary&) = delete;
  ScopedCaptureLibrary& operator=(const ScopedCaptureLibrary&) = delete;

 private:
  std::shared_ptr<CaptureLibrary> previous_;
};

// The backend text of every capture the library makes: its short name
// followed by ".macos".
std::string library_backend_name(const CaptureLibrary& library);

}  // namespace kiv::driver_macos
