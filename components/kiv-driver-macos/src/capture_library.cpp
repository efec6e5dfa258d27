// The capture library over the desktop platform, and the process's choice
// of library.

#include "kiv/driver_macos/capture_library.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include "kiv/base/cores.hpp"
#include "kiv/base/png_bands.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/platform.hpp"

namespace kiv::driver_macos {

namespace {

namespace platform = kiv::platform;

constexpr std::string_view kNoDesktop = "no desktop platform is available in this process";

std::string failure_text(const platform::Error& error) {
  if (error.recovery_hint.empty()) return error.message;
  return error.message + "; " + error.recovery_hint;
}

// A coordinate of the desktop as the integer type the library reports.
template <typename Int>
LibraryResult<Int> whole(std::string_view what, double value) {
  const double rounded = std::round(value);
  if (!std::isfinite(rounded) || rounded < double(std::numeric_limits<Int>::min()) ||
      rounded > double(std::numeric_limits<Int>::max())) {
    return kiv::base::err(std::string(what) + " " + std::to_string(value) + " is out of range");
  }
  return static_cast<Int>(rounded);
}

LibraryResult<LibraryImage> to_library_image(platform::Result<platform::RgbaImage> captured) {
  if (!captured.ok()) return kiv::base::err(failure_text(captured.error()));
  platform::RgbaImage& image = captured.value();
  constexpr auto kMax = std::int64_t{std::numeric_limits<std::uint32_t>::max()};
  if (image.width < 0 || image.height < 0 || image.width > kMax || image.height > kMax) {
    return kiv::base::err("captured image has an invalid size " + std::to_string(image.width) + "x" +
                          std::to_string(image.height));
  }
  // The pixel buffer moves through untouched.
  return LibraryImage{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                      std::move(image.rgba)};
}

}  // namespace

LibraryResult<LibraryPng> CaptureLibrary::capture_monitor_png(const LibraryMonitor& monitor) {
  auto captured = capture_monitor(monitor);
  if (!captured.ok()) return kiv::base::err(std::move(captured).error());
  const LibraryImage& image = *captured;
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * std::size_t{image.height} * 4) {
    return kiv::base::err(std::string("captured image has no pixels of its size"));
  }
  auto png = kiv::base::encode_png(image.width, image.height, image.rgba.data(), std::size_t{image.width} * 4,
                                   kiv::base::PixelOrder::rgba, kiv::base::usable_cores());
  if (!png) return kiv::base::err("cannot encode the capture: " + png.error());
  return LibraryPng{image.width, image.height, std::move(*png)};
}

namespace {

class PlatformCaptureLibrary : public CaptureLibrary {
 public:
  std::string_view short_name() const override { return "x11"; }

  LibraryResult<std::vector<LibraryMonitor>> monitors() override {
    auto desktop = native::current_platform();
    if (!desktop) return kiv::base::err(std::string(kNoDesktop));
    auto displays = desktop->window_server().list_displays();
    if (!displays.ok()) return kiv::base::err(failure_text(displays.error()));
    std::vector<LibraryMonitor> out;
    out.reserve(displays->size());
    for (const platform::DisplayInfo& display : *displays) {
      out.push_back(LibraryMonitor{
          display.id,
          whole<std::int32_t>("x", display.bounds.x),
          whole<std::int32_t>("y", display.bounds.y),
          whole<std::uint32_t>("width", display.bounds.width),
          whole<std::uint32_t>("height", display.bounds.height),
          static_cast<float>(display.scale),
          display.built_in,
          display.main,
      });
    }
    return out;
  }

  LibraryResult<LibraryImage> capture_monitor(const LibraryMonitor& monitor) override {
    if (!readable(monitor)) return kiv::base::err(std::string("monitor geometry is unreadable"));
    return capture_rect(
        platform::Rect{double(*monitor.x), double(*monitor.y), double(*monitor.width), double(*monitor.height)});
  }

  LibraryResult<LibraryPng> capture_monitor_png(const LibraryMonitor& monitor) override {
    if (!readable(monitor)) return kiv::base::err(std::string("monitor geometry is unreadable"));
    auto desktop = native::current_platform();
    if (!desktop) return kiv::base::err(std::string(kNoDesktop));
    auto captured = desktop->capture().capture_region_png(
        platform::Rect{double(*monitor.x), double(*monitor.y), double(*monitor.width), double(*monitor.height)});
    if (!captured.ok()) return kiv::base::err(failure_text(captured.error()));
    constexpr auto kMax = std::int64_t{std::numeric_limits<std::uint32_t>::max()};
    if (captured->width <= 0 || captured->height <= 0 || captured->width > kMax || captured->height > kMax) {
      return kiv::base::err("captured image has an invalid size " + std::to_string(captured->width) + "x" +
                            std::to_string(captured->height));
    }
    return LibraryPng{static_cast<std::uint32_t>(captured->width), static_cast<std::uint32_t>(captured->height),
                      std::move(captured->png)};
  }

  LibraryResult<LibraryImage> capture_monitor_region(const LibraryMonitor& monitor, std::uint32_t x, std::uint32_t y,
                                                     std::uint32_t width, std::uint32_t height) override {
    if (!readable(monitor)) return kiv::base::err(std::string("monitor geometry is unreadable"));
    return capture_rect(
        platform::Rect{double(*monitor.x) + double(x), double(*monitor.y) + double(y), double(width), double(height)});
  }

  LibraryResult<std::vector<LibraryWindow>> windows() override {
    auto desktop = native::current_platform();
    if (!desktop) return kiv::base::err(std::string(kNoDesktop));
    auto listed = desktop->window_server().list_windows();
    if (!listed.ok()) return kiv::base::err(failure_text(listed.error()));
    std::vector<LibraryWindow> out;
    out.reserve(listed->size());
    for (const platform::WindowInfo& window : *listed) {
      if (window.id > std::numeric_limits<std::uint32_t>::max()) continue;
      out.push_back(LibraryWindow{static_cast<std::uint32_t>(window.id), window.frame.x, window.frame.y,
                                  window.frame.width, window.frame.height});
    }
    return out;
  }

  // What the screen shows at the window's frame.
  LibraryResult<LibraryImage> capture_window(const LibraryWindow& window) override {
    return capture_rect(platform::Rect{window.x, window.y, window.width, window.height});
  }

 private:
  static bool readable(const LibraryMonitor& monitor) {
    return monitor.x.ok() && monitor.y.ok() && monitor.width.ok() && monitor.height.ok();
  }

  static LibraryResult<LibraryImage> capture_rect(platform::Rect rect) {
    auto desktop = native::current_platform();
    if (!desktop) return kiv::base::err(std::string(kNoDesktop));
    return to_library_image(desktop->capture().capture_region(rect));
  }
};

struct Installed {
  std::mutex mutex;
  std::shared_ptr<CaptureLibrary> library;
};

Installed& installed() {
  static Installed state;
  return state;
}

std::shared_ptr<CaptureLibrary> swap_installed(std::shared_ptr<CaptureLibrary> library) {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  std::swap(state.library, library);
  return library;
}

}  // namespace

std::unique_ptr<CaptureLibrary> make_platform_capture_library() { return std::make_unique<PlatformCaptureLibrary>(); }

std::shared_ptr<CaptureLibrary> current_capture_library() {
  // The desktop's library holds nothing of its own: one serves the process.
  static const std::shared_ptr<CaptureLibrary> desktop = make_platform_capture_library();
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  return state.library ? state.library : desktop;
}

void install_capture_library(std::shared_ptr<CaptureLibrary> library) { swap_installed(std::move(library)); }

ScopedCaptureLibrary::ScopedCaptureLibrary(std::shared_ptr<CaptureLibrary> library)
    : previous_(swap_installed(std::move(library))) {}

ScopedCaptureLibrary::~ScopedCaptureLibrary() { swap_installed(std::move(previous_)); }

std::string library_backend_name(const CaptureLibrary& library) { return std::string(library.short_name()) + ".macos"; }

}  // namespace kiv::driver_macos
