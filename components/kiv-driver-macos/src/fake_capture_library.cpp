#include "kiv/driver_macos/fake_capture_library.hpp"

#include <cmath>
#include <cstring>

namespace kiv::driver_macos {

namespace {

std::uint32_t scaled(const LibraryResult<std::uint32_t>& points, const LibraryResult<float>& scale) {
  if (!points.ok()) return 0;
  return static_cast<std::uint32_t>(std::lround(double(*points) * (scale.ok() ? double(*scale) : 1.0)));
}

}  // namespace

LibraryMonitor FakeCaptureLibrary::monitor(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t width,
                                           std::uint32_t height, bool primary, float scale, bool builtin) {
  return LibraryMonitor{id, x, y, width, height, scale, builtin, primary};
}

LibraryImage FakeCaptureLibrary::image(std::uint32_t width, std::uint32_t height, std::uint32_t pixel) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(pixel >> 24), static_cast<std::uint8_t>(pixel >> 16),
                                 static_cast<std::uint8_t>(pixel >> 8), static_cast<std::uint8_t>(pixel)};
  LibraryImage out{width, height, {}};
  out.rgba.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) std::memcpy(out.rgba.data() + i, bytes, 4);
  return out;
}

LibraryResult<std::vector<LibraryMonitor>> FakeCaptureLibrary::monitors() {
  calls.push_back("monitors");
  return monitor_list;
}

LibraryResult<LibraryImage> FakeCaptureLibrary::capture_monitor(const LibraryMonitor& monitor) {
  calls.push_back("capture_monitor " + std::to_string(monitor.id));
  if (monitor_capture) return *monitor_capture;
  return image(scaled(monitor.width, monitor.scale_factor), scaled(monitor.height, monitor.scale_factor), fill_pixel);
}

LibraryResult<LibraryImage> FakeCaptureLibrary::capture_monitor_region(const LibraryMonitor& monitor, std::uint32_t x,
                                                                       std::uint32_t y, std::uint32_t width,
                                                                       std::uint32_t height) {
  calls.push_back("capture_monitor_region " + std::to_string(monitor.id) + " " + std::to_string(x) + " " +
                  std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(height));
  if (region_capture) return *region_capture;
  return image(width, height, fill_pixel);
}

LibraryResult<std::vector<LibraryWindow>> FakeCaptureLibrary::windows() {
  calls.push_back("windows");
  return window_list;
}

LibraryResult<LibraryImage> FakeCaptureLibrary::capture_window(const LibraryWindow& window) {
  calls.push_back("capture_window " + std::to_string(window.id));
  if (window_capture) return *window_capture;
  return image(static_cast<std::uint32_t>(std::lround(window.width)),
               static_cast<std::uint32_t>(std::lround(window.height)), fill_pixel);
}

}  // namespace kiv::driver_macos
