#include "kiv/driver_macos/display_api.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "kiv/base/quote.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/driver_macos/native_call.hpp"

namespace kiv::driver_macos {

namespace {

using kiv::driver_common::Capture;
using kiv::driver_common::CaptureOptions;
using kiv::driver_common::CoordinateSpace;
using kiv::driver_common::Display;
using kiv::driver_common::DisplayCapture;
using kiv::driver_common::DriverError;
using kiv::driver_common::ObservedDisplays;
using kiv::driver_common::Rect;
using kiv::driver_common::RegionCapture;
using kiv::driver_common::RgbaImage;

constexpr double kMaxCaptureUnit = double(std::numeric_limits<std::uint32_t>::max());

struct Enumeration {
  std::vector<LibraryMonitor> monitors;
  std::vector<MacosDisplayTarget> targets;
};

DisplayResult<Enumeration> enumerate(CaptureLibrary& library) {
  auto monitors = library.monitors();
  if (!monitors.ok()) return kiv::base::err(session::backend("failed to enumerate displays: " + monitors.error()));
  if (monitors->empty()) {
    return kiv::base::err(DriverError::permission_denied(
        "screen_recording", std::nullopt,
        std::string(library.short_name()) +
            " returned no displays; run `kiv doctor --json` and grant Screen Recording to the terminal or agent "
            "process that launches KIV"));
  }
  auto targets = display_targets_from_monitors(*monitors);
  if (!targets.ok()) return kiv::base::err(std::move(targets).error());
  return Enumeration{std::move(monitors).value(), std::move(targets).value()};
}

// The first failed read, as the enumeration reports it.
template <typename T>
std::optional<DriverError> read_failure(const LibraryResult<T>& read, std::string_view what) {
  if (read.ok()) return std::nullopt;
  return session::backend("failed to read display " + std::string(what) + ": " + read.error());
}

// The pixels of a library image, or nothing when its buffer is short.
std::optional<RgbaImage> decoded(LibraryImage image) {
  return RgbaImage::from_raw(image.width, image.height, std::move(image.rgba));
}

Capture capture_of(RgbaImage image, Rect bounds, double scale_factor, const CaptureLibrary& library) {
  Capture capture;
  capture.image = std::move(image);
  capture.bounds = bounds;
  capture.scale_factor = scale_factor;
  capture.backend = library_backend_name(library);
  return capture;
}

bool whole_number(double value) { return std::isfinite(value) && std::trunc(value) == value; }

// A region offset from the display's corner, in capture units.
DisplayResult<std::uint32_t> capture_offset(std::string_view axis, double value) {
  if (!whole_number(value)) {
    return kiv::base::err(
        session::invalid_input("region " + std::string(axis) + " must be an integer in backend capture units"));
  }
  if (value < 0 || value > kMaxCaptureUnit) {
    return kiv::base::err(
        session::invalid_input("region " + std::string(axis) + " is outside the capture backend range"));
  }
  return static_cast<std::uint32_t>(value);
}

DriverError missing_monitor(std::size_t index) { return session::not_found("display index " + std::to_string(index)); }

}  // namespace

DisplayResult<std::vector<MacosDisplayTarget>> display_targets_from_monitors(
    const std::vector<LibraryMonitor>& monitors) {
  std::vector<MacosDisplayTarget> targets;
  targets.reserve(monitors.size());
  for (std::size_t index = 0; index < monitors.size(); ++index) {
    const LibraryMonitor& monitor = monitors[index];
    for (auto failure :
         {read_failure(monitor.x, "x"), read_failure(monitor.y, "y"), read_failure(monitor.width, "width"),
          read_failure(monitor.height, "height"), read_failure(monitor.scale_factor, "scale"),
          read_failure(monitor.is_builtin, "built-in flag"), read_failure(monitor.is_primary, "primary flag")}) {
      if (failure) return kiv::base::err(std::move(*failure));
    }
    Display display;
    display.id = std::to_string(monitor.id);
    display.name = "display_" + std::to_string(index);
    display.frame = Rect{{double(*monitor.x), double(*monitor.y)}, {double(*monitor.width), double(*monitor.height)}};
    display.coordinate_space = CoordinateSpace::screen();
    display.scale_factor = double(*monitor.scale_factor);
    display.is_primary = *monitor.is_primary;
    display.is_builtin = *monitor.is_builtin;
    targets.push_back(MacosDisplayTarget{std::move(display), index});
  }
  return targets;
}

DisplayResult<MacosDisplayTarget> resolve_display_target(const std::vector<MacosDisplayTarget>& targets,
                                                         const std::optional<std::string>& selector) {
  if (selector) {
    const std::string_view wanted = kiv::base::trim_unicode_whitespace(*selector);
    for (const auto& target : targets) {
      if (target.display.id == wanted || target.display.name == wanted) return target;
    }
    return kiv::base::err(session::not_found("display " + kiv::base::debug_quote(wanted)));
  }
  for (const auto& target : targets) {
    if (target.display.is_primary) return target;
  }
  if (!targets.empty()) return targets.front();
  return kiv::base::err(session::not_found("primary display"));
}

std::optional<MacosDisplayTarget> resolve_display_for_global_region(const std::vector<MacosDisplayTarget>& targets,
                                                                    const Rect& region) {
  for (const auto& target : targets) {
    const Rect& frame = target.display.frame;
    // Written so that any NaN makes a comparison, and the test, fail.
    const bool inside = frame.origin.x <= region.origin.x && frame.origin.y <= region.origin.y &&
                        region.origin.x + region.size.width <= frame.origin.x + frame.size.width &&
                        region.origin.y + region.size.height <= frame.origin.y + frame.size.height;
    if (inside) return target;
  }
  return std::nullopt;
}

DisplayResult<std::uint32_t> integral_positive_capture_dimension(std::string_view name, double value) {
  const std::string subject = "region " + std::string(name);
  if (!whole_number(value)) {
    return kiv::base::err(session::invalid_input(subject + " must be an integer in backend capture units"));
  }
  if (value < 0 || value > kMaxCaptureUnit) {
    return kiv::base::err(session::invalid_input(subject + " is outside the capture backend range"));
  }
  if (value == 0) return kiv::base::err(session::invalid_input(subject + " must be positive"));
  return static_cast<std::uint32_t>(value);
}

DisplayResult<ObservedDisplays> DisplayApi::list_on(CaptureLibrary& library) {
  auto enumeration = enumerate(library);
  if (!enumeration.ok()) return kiv::base::err(std::move(enumeration).error());
  ObservedDisplays observed;
  observed.displays.reserve(enumeration->targets.size());
  for (auto& target : enumeration->targets) observed.displays.push_back(std::move(target.display));
  return observed;
}

namespace {

// The display `display.capture` takes and its monitor.
struct DisplayToCapture {
  Display display;
  LibraryMonitor monitor;
};

DisplayResult<DisplayToCapture> display_to_capture(CaptureLibrary& library, const CaptureOptions& options) {
  if (options.nested_window || options.region) {
    return kiv::base::err(session::invalid_input("display.capture does not accept window or region capture options"));
  }
  if (options.activate_settle) {
    return kiv::base::err(
        session::invalid_input("display.capture cannot activate an application without an application target"));
  }
  auto enumeration = enumerate(library);
  if (!enumeration.ok()) return kiv::base::err(std::move(enumeration).error());
  auto target = resolve_display_target(enumeration->targets, options.display);
  if (!target.ok()) return kiv::base::err(std::move(target).error());
  if (target->index >= enumeration->monitors.size()) return kiv::base::err(missing_monitor(target->index));
  return DisplayToCapture{std::move(target).value().display, std::move(enumeration->monitors[target->index])};
}

}  // namespace

DisplayResult<DisplayCapture> DisplayApi::capture_on(CaptureLibrary& library, CaptureOptions options) {
  auto chosen = display_to_capture(library, options);
  if (!chosen.ok()) return kiv::base::err(std::move(chosen).error());
  auto captured = library.capture_monitor(chosen->monitor);
  if (!captured.ok()) return kiv::base::err(session::backend("failed to capture display: " + captured.error()));
  auto image = decoded(std::move(captured).value());
  if (!image) return kiv::base::err(session::backend("failed to decode captured display RGBA image"));

  Display display = std::move(chosen->display);
  Capture capture = capture_of(std::move(*image), display.frame, display.scale_factor, library);
  return DisplayCapture{std::move(display), std::move(capture)};
}

DisplayResult<DisplayPngCapture> DisplayApi::capture_png_on(CaptureLibrary& library, CaptureOptions options) {
  auto chosen = display_to_capture(library, options);
  if (!chosen.ok()) return kiv::base::err(std::move(chosen).error());
  auto captured = library.capture_monitor_png(chosen->monitor);
  if (!captured.ok()) return kiv::base::err(session::backend("failed to capture display: " + captured.error()));

  Display display = std::move(chosen->display);
  RgbaImage size_only;
  size_only.width = captured->width;
  size_only.height = captured->height;
  Capture capture = capture_of(std::move(size_only), display.frame, display.scale_factor, library);
  return DisplayPngCapture{DisplayCapture{std::move(display), std::move(capture)}, std::move(captured->png)};
}

DisplayResult<RegionCapture> DisplayApi::capture_region_on(CaptureLibrary& library, CaptureOptions options) {
  if (options.nested_window) {
    return kiv::base::err(
        session::invalid_input("display.capture_region does not accept nested window capture options"));
  }
  if (options.activate_settle) {
    return kiv::base::err(
        session::invalid_input("display.capture_region cannot activate an application without an application target"));
  }
  if (!options.region) {
    return kiv::base::err(session::invalid_input("display.capture_region requires CaptureOptions.region"));
  }
  const Rect region = *options.region;

  auto enumeration = enumerate(library);
  if (!enumeration.ok()) return kiv::base::err(std::move(enumeration).error());
  std::vector<MacosDisplayTarget> candidates;
  if (options.display) {
    auto chosen = resolve_display_target(enumeration->targets, options.display);
    if (!chosen.ok()) return kiv::base::err(std::move(chosen).error());
    candidates.push_back(std::move(chosen).value());
  } else {
    candidates = std::move(enumeration->targets);
  }
  auto target = resolve_display_for_global_region(candidates, region);
  if (!target) return kiv::base::err(session::not_found("display containing region"));
  if (target->index >= enumeration->monitors.size()) return kiv::base::err(missing_monitor(target->index));

  const Rect& frame = target->display.frame;
  auto x = capture_offset("x", region.origin.x - frame.origin.x);
  if (!x.ok()) return kiv::base::err(std::move(x).error());
  auto y = capture_offset("y", region.origin.y - frame.origin.y);
  if (!y.ok()) return kiv::base::err(std::move(y).error());
  auto width = integral_positive_capture_dimension("width", region.size.width);
  if (!width.ok()) return kiv::base::err(std::move(width).error());
  auto height = integral_positive_capture_dimension("height", region.size.height);
  if (!height.ok()) return kiv::base::err(std::move(height).error());

  auto captured = library.capture_monitor_region(enumeration->monitors[target->index], *x, *y, *width, *height);
  if (!captured.ok()) {
    return kiv::base::err(session::backend("failed to capture display region: " + captured.error()));
  }
  auto image = decoded(std::move(captured).value());
  if (!image) return kiv::base::err(session::backend("failed to decode captured region RGBA image"));

  Display display = std::move(*target).display;
  Capture capture = capture_of(std::move(*image), region, display.scale_factor, library);
  return RegionCapture{std::move(display), std::move(capture)};
}

DisplayResult<ObservedDisplays> DisplayApi::list() const { return list_on(*current_capture_library()); }

DisplayResult<DisplayCapture> DisplayApi::capture(CaptureOptions options) const {
  return capture_on(*current_capture_library(), std::move(options));
}

DisplayResult<DisplayPngCapture> DisplayApi::capture_png(CaptureOptions options) const {
  return capture_png_on(*current_capture_library(), std::move(options));
}

DisplayResult<RegionCapture> DisplayApi::capture_region(CaptureOptions options) const {
  return capture_region_on(*current_capture_library(), std::move(options));
}

}  // namespace kiv::driver_macos
