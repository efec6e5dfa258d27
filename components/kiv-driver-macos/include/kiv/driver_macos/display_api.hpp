#pragma once
// Displays: listing, whole-display capture and capture of a region inside
// one display. Every call enumerates afresh through the capture library.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_macos/capture_library.hpp"

namespace kiv::driver_macos {

template <typename T>
using DisplayResult = kiv::base::Result<T, kiv::driver_common::DriverError>;

// One enumerated display and its position in the library's enumeration.
struct MacosDisplayTarget {
  kiv::driver_common::Display display;
  std::size_t index = 0;
  friend bool operator==(const MacosDisplayTarget&, const MacosDisplayTarget&) = default;
};

// A whole display captured straight to a PNG file: `capture.image` holds
// the pixel size and no pixels.
struct DisplayPngCapture {
  kiv::driver_common::DisplayCapture capture;
  std::vector<std::uint8_t> png;
};

struct DisplayApi {
  // Over the current capture library.
  DisplayResult<kiv::driver_common::ObservedDisplays> list() const;
  DisplayResult<kiv::driver_common::DisplayCapture> capture(kiv::driver_common::CaptureOptions options) const;
  DisplayResult<kiv::driver_common::RegionCapture> capture_region(kiv::driver_common::CaptureOptions options) const;
  // The display `capture` takes, as a PNG file.
  DisplayResult<DisplayPngCapture> capture_png(kiv::driver_common::CaptureOptions options) const;

  // The same over a given library.
  static DisplayResult<kiv::driver_common::ObservedDisplays> list_on(CaptureLibrary& library);
  static DisplayResult<kiv::driver_common::DisplayCapture> capture_on(CaptureLibrary& library,
                                                                      kiv::driver_common::CaptureOptions options);
  static DisplayResult<DisplayPngCapture> capture_png_on(CaptureLibrary& library,
                                                         kiv::driver_common::CaptureOptions options);
  static DisplayResult<kiv::driver_common::RegionCapture> capture_region_on(CaptureLibrary& library,
                                                                            kiv::driver_common::CaptureOptions options);
};

// The targets of `monitors` in order, or the first property read that failed.
DisplayResult<std::vector<MacosDisplayTarget>> display_targets_from_monitors(
    const std::vector<LibraryMonitor>& monitors);

// By identifier or name (trimmed, exact); without a selector the primary
// display, else the first.
DisplayResult<MacosDisplayTarget> resolve_display_target(const std::vector<MacosDisplayTarget>& targets,
                                                         const std::optional<std::string>& selector);

// The first target whose frame contains `region`, edges included.
std::optional<MacosDisplayTarget> resolve_display_for_global_region(const std::vector<MacosDisplayTarget>& targets,
                                                                    const kiv::driver_common::Rect& region);

// A region width or height as a whole positive number of capture units.
DisplayResult<std::uint32_t> integral_positive_capture_dimension(std::string_view name, double value);

}  // namespace kiv::driver_macos
