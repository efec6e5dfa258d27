// Capture of WindowApi: the native screenshot, else the capture library.

#include <algorithm>
#include <cmath>
#include <limits>

#include "kiv/driver_common/text.hpp"
#include "kiv/driver_macos/activation.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/window_api.hpp"
#include "settle.hpp"

namespace kiv::driver_macos {

using kiv::driver_common::Capture;
using kiv::driver_common::CaptureOptions;
using kiv::driver_common::DriverError;
using kiv::driver_common::Rect;
using kiv::driver_common::RgbaImage;
using kiv::driver_common::Window;
using CaptureResult = kiv::base::Result<Capture, DriverError>;

namespace {

DriverError not_a_window_id(const std::string& id, const std::string& reason) {
  return session::invalid_input("window ref " + id + " was not a native macOS window id: " + reason);
}

// A decimal u32 with an optional leading plus sign.
kiv::base::Result<std::uint32_t, std::string> parse_u32(const std::string& text) {
  if (!text.empty() && text.front() == '-') return kiv::base::err("invalid digit found in string");
  auto parsed = kiv::driver_common::parse_i64(text);
  if (!parsed) return kiv::base::err(std::move(parsed).error());
  if (*parsed > std::numeric_limits<std::uint32_t>::max()) return kiv::base::err("number too large to fit in target type");
  return static_cast<std::uint32_t>(*parsed);
}

double scale_for(std::uint32_t image_width, const Window& window) {
  const double frame_width = window.frame.size.width;
  return frame_width > 0 ? static_cast<double>(image_width) / frame_width : 1.0;
}

Capture capture_of(RgbaImage image, const Window& window, std::string backend,
                   std::optional<std::string> fallback_reason) {
  const double scale = scale_for(image.width, window);
  return Capture{std::move(image), window.frame, scale, std::move(backend), std::move(fallback_reason)};
}

std::optional<std::uint32_t> to_u32(std::int64_t value) {
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The request that brings the window's application to the front.
kiv::base::Result<foreground::ForegroundRequest, DriverError> foreground_request(const Window& window) {
  if (window.process_id) return foreground::ForegroundRequest::for_process(*window.process_id);
  if (window.app_bundle_id) return foreground::ForegroundRequest::for_bundle_id(*window.app_bundle_id);
  if (window.app_name) return foreground::ForegroundRequest::for_app_name(*window.app_name);
  return kiv::base::err(
      session::invalid_input("foreground input requires a window owner pid, bundle id, or application name"));
}

// The platform's texts for a server that did not answer in time or whose
// connection broke.
bool desktop_gone(const std::string& failure) {
  return failure.find(" did not answer within ") != std::string::npos ||
         failure.find("lost the connection to X display") != std::string::npos;
}

CaptureResult native_capture(const Window& window, const native::capture::WindowImageCapturer& capturer) {
  const std::string& id = window.reference.id;
  auto number = kiv::driver_common::parse_i64(id);
  if (!number) return kiv::base::err(not_a_window_id(id, number.error()));
  // Window numbers are 32-bit: a larger one would name some other window.
  if (*number > std::numeric_limits<std::uint32_t>::max()) {
    return kiv::base::err(not_a_window_id(id, "number too large to fit in target type"));
  }
  auto captured = native::capture::capture_window_rgba(*number, capturer);
  if (!captured) return kiv::base::err(session::backend(std::move(captured).error()));
  const auto width = to_u32(captured->width);
  if (!width) {
    return kiv::base::err(session::backend("native capture returned invalid width: out of range integral type "
                                           "conversion attempted"));
  }
  const auto height = to_u32(captured->height);
  if (!height) {
    return kiv::base::err(session::backend("native capture returned invalid height: out of range integral type "
                                           "conversion attempted"));
  }
  auto image = RgbaImage::from_raw(*width, *height, std::move(captured->rgba));
  if (!image) return kiv::base::err(session::backend("failed to decode native captured window RGBA image"));
  auto capture = capture_of(std::move(*image), window, native::capture::kNativeWindowCaptureBackend, std::nullopt);
  // The area the pixels show when the native side tells it (the visible
  // part of a window partly off the screen), else the window's frame.
  if (captured->bounds_width > 0 && captured->bounds_height > 0) {
    capture.bounds = Rect{{captured->bounds_x, captured->bounds_y}, {captured->bounds_width, captured->bounds_height}};
    capture.scale_factor = static_cast<double>(capture.image.width) / captured->bounds_width;
  }
  return capture;
}

// The capture library does not say which area its pixels show: without a
// compositing X server a window partly off the screen comes back as the
// part the screen shows. When the pixels match the frame cut to the
// monitors at one pixel per point, that part is the area they represent.
void cut_to_the_screen(Capture& capture, CaptureLibrary& library) {
  const auto& frame = capture.bounds;
  const long width = capture.image.width, height = capture.image.height;
  if (width == std::lround(frame.size.width) && height == std::lround(frame.size.height)) {
    return;
  }
  auto monitors = library.monitors();
  if (!monitors || monitors->empty()) return;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool first = true;
  for (const auto& m : *monitors) {
    if (!m.x || !m.y || !m.width || !m.height) return;
    const double mx0 = *m.x, my0 = *m.y, mx1 = mx0 + *m.width, my1 = my0 + *m.height;
    x0 = first ? mx0 : std::min(x0, mx0);
    y0 = first ? my0 : std::min(y0, my0);
    x1 = first ? mx1 : std::max(x1, mx1);
    y1 = first ? my1 : std::max(y1, my1);
    first = false;
  }
  const double cx0 = std::max(frame.origin.x, x0), cy0 = std::max(frame.origin.y, y0);
  const double cx1 = std::min(frame.origin.x + frame.size.width, x1);
  const double cy1 = std::min(frame.origin.y + frame.size.height, y1);
  if (cx1 <= cx0 || cy1 <= cy0) return;
  if (width != std::lround(cx1 - cx0) || height != std::lround(cy1 - cy0)) return;
  capture.bounds = Rect{{cx0, cy0}, {cx1 - cx0, cy1 - cy0}};
  capture.scale_factor = 1.0;
}

CaptureResult library_capture(const Window& window, CaptureLibrary& library, std::string native_failure) {
  const std::string& id = window.reference.id;
  auto number = parse_u32(id);
  if (!number) return kiv::base::err(not_a_window_id(id, number.error()));
  auto windows = library.windows();
  if (!windows) return kiv::base::err(session::backend("failed to enumerate windows: " + windows.error()));
  const LibraryWindow* found = nullptr;
  for (const auto& candidate : *windows) {
    if (candidate.id == *number) {
      found = &candidate;
      break;
    }
  }
  if (!found) return kiv::base::err(session::not_found("native window " + id));
  auto captured = library.capture_window(*found);
  if (!captured) return kiv::base::err(session::backend("failed to capture window " + id + ": " + captured.error()));
  auto image = RgbaImage::from_raw(captured->width, captured->height, std::move(captured->rgba));
  if (!image) return kiv::base::err(session::backend("failed to decode captured window RGBA image"));
  return capture_of(std::move(*image), window, library_backend_name(library), std::move(native_failure));
}

}  // namespace

CaptureResult WindowApi::capture(const Window& window) const { return capture_with(window, CaptureOptions{}); }

CaptureResult WindowApi::capture_with(const Window& window, const CaptureOptions& options) const {
  if (options.region || options.display || options.nested_window) {
    return kiv::base::err(
        session::invalid_input("window.capture_with does not accept display, region, or nested window capture options"));
  }
  if (options.activate_settle) {
    auto request = foreground_request(window);
    if (!request) return kiv::base::err(std::move(request).error());
    if (auto ran = application::run_activation_script(*backends_->foreground, *request); !ran) {
      return kiv::base::err(std::move(ran).error());
    }
    sleep_settle(*options.activate_settle);
  }

  auto native = native_capture(window, backends_->capture_window_image);
  if (native) return native;
  const std::string native_failure = native.error().to_string();
  // A desktop that stopped answering or went away would only make the
  // fallback wait for it again.
  if (desktop_gone(native_failure)) return kiv::base::err(std::move(native).error());

  auto library = backends_->capture_library ? backends_->capture_library : current_capture_library();
  auto fallback = library_capture(window, *library, native_failure);
  if (fallback) {
    cut_to_the_screen(*fallback, *library);
    return fallback;
  }
  return kiv::base::err(session::backend("native window capture failed: " + native_failure +
                                         "; fallback window capture failed: " + fallback.error().to_string()));
}

}  // namespace kiv::driver_macos
