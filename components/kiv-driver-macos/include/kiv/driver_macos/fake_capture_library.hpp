#pragma once
// A scriptable capture library for tests: answers what it is given and
// records every call.

#include <optional>
#include <string>
#include <vector>

#include "kiv/driver_macos/capture_library.hpp"

namespace kiv::driver_macos {

class FakeCaptureLibrary : public CaptureLibrary {
 public:
  std::string name = "fake";
  LibraryResult<std::vector<LibraryMonitor>> monitor_list = std::vector<LibraryMonitor>{};
  LibraryResult<std::vector<LibraryWindow>> window_list = std::vector<LibraryWindow>{};
  // The answers of the captures; unset, each answers a sound image of the
  // asked size (a monitor's width and height times its scale, a window's
  // frame) whose pixels are `fill_pixel`.
  std::optional<LibraryResult<LibraryImage>> monitor_capture;
  std::optional<LibraryResult<LibraryImage>> region_capture;
  std::optional<LibraryResult<LibraryImage>> window_capture;
  std::uint32_t fill_pixel = 0xff336699;  // the bytes of each pixel, RGBA from the top byte

  // "monitors", "capture_monitor <id>",
  // "capture_monitor_region <id> <x> <y> <width> <height>", "windows",
  // "capture_window <id>", in call order.
  std::vector<std::string> calls;

  // A monitor whose reads all succeed.
  static LibraryMonitor monitor(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t width,
                                std::uint32_t height, bool primary = false, float scale = 1.0f, bool builtin = false);
  // A sound image of the given size filled with `pixel`.
  static LibraryImage image(std::uint32_t width, std::uint32_t height, std::uint32_t pixel = 0xff336699);

  std::string_view short_name() const override { return name; }
  LibraryResult<std::vector<LibraryMonitor>> monitors() override;
  LibraryResult<LibraryImage> capture_monitor(const LibraryMonitor& monitor) override;
  LibraryResult<LibraryImage> capture_monitor_region(const LibraryMonitor& monitor, std::uint32_t x, std::uint32_t y,
                                                     std::uint32_t width, std::uint32_t height) override;
  LibraryResult<std::vector<LibraryWindow>> windows() override;
  LibraryResult<LibraryImage> capture_window(const LibraryWindow& window) override;
};

}  // namespace kiv::driver_macos
