#include "observation.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "projections.hpp"

namespace kiv::runner {

namespace {

using kiv::base::err;
namespace dc = kiv::driver_common;
namespace image = kiv::api::image::v1;

constexpr const char* kBadNormalizedRegion = "region must be a finite, positive rectangle inside normalized image bounds";

// A fraction of the image; absent is the whole of it.
Checked<dc::Rect> normalized_region(const image::NormalizedRect* region) {
  if (region == nullptr) return dc::Rect{{0, 0}, {1, 1}};
  double x = region->x(), y = region->y(), width = region->width(), height = region->height();
  bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
  if (!finite || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > 1 || y + height > 1)
    return err(invalid(kBadNormalizedRegion));
  return dc::Rect{{x, y}, {width, height}};
}

template <typename Request>
dc::TextRecognitionOptions recognition_options(const Request& request) {
  dc::TextRecognitionOptions options;
  options.custom_words.assign(request.custom_words().begin(), request.custom_words().end());
  // None asked for: the recogniser's own default packs.
  if (request.recognition_languages_size() > 0)
    options.recognition_languages.emplace(request.recognition_languages().begin(), request.recognition_languages().end());
  return options;
}

void add_matches(const dc::OcrMatches& found, google::protobuf::RepeatedPtrField<pb::TextMatch>& out) {
  for (const auto& match : found.matches) {
    auto* message = out.Add();
    message->set_text(match.text);
    *message->mutable_bounds() = rect_to_proto(match.bounds);
    message->set_confidence(match.confidence);
  }
}

}  // namespace

Checked<pb::ListDisplaysResponse> list_displays(LocalDriver& driver) {
  auto listed = driver.list_displays();
  if (!listed) return err(driver_status(listed.error()));
  pb::ListDisplaysResponse response;
  for (const auto& display : listed->displays) *response.add_displays() = display_to_proto(display);
  return response;
}

Checked<pb::ListWindowsResponse> list_windows(LocalDriver& driver) {
  auto listed = driver.list_windows();
  if (!listed) return err(driver_status(listed.error()));
  pb::ListWindowsResponse response;
  for (const auto& window : *listed) *response.add_windows() = window_to_proto(window);
  return response;
}

Checked<pb::ResolveWindowResponse> resolve_window(LocalDriver& driver, const pb::ResolveWindowRequest& request) {
  if (!request.has_selector()) return err(invalid("selector is required"));
  const auto& selector = request.selector();
  dc::AppSelector app;
  bool have_app = false;
  switch (selector.application_case()) {
    case pb::WindowSelector::kApplicationBundleId:
      have_app = !blank(selector.application_bundle_id());
      app.bundle_id = dc::TextMatcher::exact(selector.application_bundle_id());
      break;
    case pb::WindowSelector::kApplicationName:
      have_app = !blank(selector.application_name());
      app.name = dc::TextMatcher::exact(selector.application_name());
      break;
    case pb::WindowSelector::kProcessId:
      have_app = selector.process_id() != 0;
      app.process_id = selector.process_id();
      break;
    case pb::WindowSelector::kFrontmostApplication:
      have_app = selector.frontmost_application();
      app.frontmost = true;
      break;
    case pb::WindowSelector::APPLICATION_NOT_SET: break;
  }
  if (!have_app) return err(invalid("selector.application must identify an application"));
  dc::WindowSelector wanted;
  wanted.app = std::move(app);
  bool have_window = false;
  switch (selector.window_case()) {
    case pb::WindowSelector::kTitleExact:
      have_window = !blank(selector.title_exact());
      wanted.title = dc::TextMatcher::exact(selector.title_exact());
      break;
    case pb::WindowSelector::kTitleContains:
      have_window = !blank(selector.title_contains());
      wanted.title = dc::TextMatcher::contains(selector.title_contains());
      break;
    case pb::WindowSelector::kMainVisible:
      have_window = selector.main_visible();
      wanted.main_visible = true;
      break;
    case pb::WindowSelector::WINDOW_NOT_SET: break;
  }
  if (!have_window) return err(invalid("selector.window must identify a window"));
  auto resolved = driver.resolve_window(wanted);
  if (!resolved) return err(driver_status(resolved.error()));
  pb::ResolveWindowResponse response;
  *response.mutable_window() = window_to_proto(*resolved);
  return response;
}

Checked<pb::CaptureWindowResponse> capture_window(LocalDriver& driver, const pb::CaptureWindowRequest& request) {
  if (!request.has_window()) return err(invalid("window is required"));
  auto window = resolve_window_ref(driver, request.window().window_id());
  if (!window) return err(std::move(window).error());
  auto captured = driver.capture_window(*window);
  if (!captured) return err(driver_status(captured.error()));
  pb::CaptureWindowResponse response;
  *response.mutable_window() = window_to_proto(*window);
  *response.mutable_capture() = captured_frame_to_proto(*captured);
  return response;
}

Checked<pb::CaptureDisplayResponse> capture_display(LocalDriver& driver, const pb::CaptureDisplayRequest& request) {
  auto selector = display_selector_from_proto(request.has_selector() ? &request.selector() : nullptr);
  if (!selector) return err(std::move(selector).error());
  dc::CaptureOptions options;
  options.display = std::move(*selector);
  auto captured = driver.capture_display(std::move(options));
  if (!captured) return err(driver_status(captured.error()));
  pb::CaptureDisplayResponse response;
  *response.mutable_display() = display_to_proto(captured->display);
  *response.mutable_capture() = captured_frame_to_proto(captured->capture);
  return response;
}

Checked<pb::CaptureRegionResponse> capture_region(LocalDriver& driver, const pb::CaptureRegionRequest& request) {
  auto selector = display_selector_from_proto(request.has_selector() ? &request.selector() : nullptr);
  if (!selector) return err(std::move(selector).error());
  if (!request.has_region()) return err(invalid("region is required"));
  const auto& region = request.region();
  // Unlike a normalized region: no upper bound, and x and y may be negative.
  bool finite = std::isfinite(region.x()) && std::isfinite(region.y()) && std::isfinite(region.width()) &&
                std::isfinite(region.height());
  if (!finite || region.width() <= 0 || region.height() <= 0)
    return err(invalid("region must be finite with positive width and height"));
  dc::CaptureOptions options;
  options.region = rect_from_proto(region);
  options.display = std::move(*selector);
  auto captured = driver.capture_region(std::move(options));
  if (!captured) return err(driver_status(captured.error()));
  pb::CaptureRegionResponse response;
  *response.mutable_display() = display_to_proto(captured->display);
  *response.mutable_capture() = captured_frame_to_proto(captured->capture);
  return response;
}

Checked<pb::RecognizeTextResponse> recognize_text(LocalDriver& driver, pb::RecognizeTextRequest& request) {
  if (!request.has_capture()) return err(invalid("capture is required"));
  auto& frame = *request.mutable_capture();
  if (!frame.has_image()) return err(invalid("capture.image is required"));
  auto& image = *frame.mutable_image();
  std::uint64_t pixels = static_cast<std::uint64_t>(image.width()) * image.height();
  if (pixels >= (std::uint64_t{1} << 62)) return err(invalid("capture.image dimensions overflow"));
  std::uint64_t expected = pixels * 4;
  if (image.data().size() != expected) {
    return err(invalid("capture.image.data has " + std::to_string(image.data().size()) + " bytes; expected " +
                       std::to_string(expected) + " for " + std::to_string(image.width()) + "x" +
                       std::to_string(image.height()) + " RGBA8"));
  }
  if (!frame.has_bounds()) return err(invalid("capture.bounds is required"));
  const auto& bounds = frame.bounds();
  bool finite = std::isfinite(bounds.x()) && std::isfinite(bounds.y()) && std::isfinite(bounds.width()) &&
                std::isfinite(bounds.height());
  if (!finite || bounds.width() <= 0 || bounds.height() <= 0)
    return err(invalid("capture.bounds must be finite with positive width and height"));
  if (!std::isfinite(frame.scale_factor()) || !(frame.scale_factor() > 0))
    return err(invalid("capture.scale_factor must be finite and positive"));
  auto region = normalized_region(request.has_region() ? &request.region() : nullptr);
  if (!region) return err(std::move(region).error());

  dc::Capture capture;
  capture.image.width = image.width();
  capture.image.height = image.height();
  {
    // The message's bytes are let go as soon as the driver's copy exists.
    std::string data = std::move(*image.mutable_data());
    capture.image.pixels.assign(data.begin(), data.end());
  }
  capture.bounds = rect_from_proto(bounds);
  capture.scale_factor = frame.scale_factor();
  capture.backend = frame.backend();
  if (frame.has_fallback_reason()) capture.fallback_reason = frame.fallback_reason();
  auto recognized = driver.recognize_text(capture, *region, recognition_options(request));
  if (!recognized) return err(driver_status(recognized.error()));
  pb::RecognizeTextResponse response;
  response.set_text(recognized->text);
  for (const auto& line : recognized->regions) {
    auto* region_message = response.add_regions();
    region_message->set_text(line.text);
    *region_message->mutable_bounds() = rect_to_proto(line.bounds);
    if (line.confidence) region_message->set_confidence(*line.confidence);
  }
  return response;
}

// A blank query matches every line, as the same search does in-process.
Checked<pb::FindWindowTextResponse> find_window_text(LocalDriver& driver, const pb::FindWindowTextRequest& request) {
  auto region = normalized_region(request.has_region() ? &request.region() : nullptr);
  if (!region) return err(std::move(region).error());
  if (!request.has_window()) return err(invalid("window is required"));
  auto window = resolve_window_ref(driver, request.window().window_id());
  if (!window) return err(std::move(window).error());
  auto captured = driver.capture_window(*window);
  if (!captured) return err(driver_status(captured.error()));
  auto found = driver.find_text(*captured, request.query(), *region, recognition_options(request));
  if (!found) return err(driver_status(found.error()));
  pb::FindWindowTextResponse response;
  *response.mutable_window() = window_to_proto(*window);
  add_matches(*found, *response.mutable_matches());
  *response.mutable_capture() = captured_frame_to_proto(*captured);
  return response;
}

Checked<pb::FindDisplayTextResponse> find_display_text(LocalDriver& driver, const pb::FindDisplayTextRequest& request) {
  auto selector = display_selector_from_proto(request.has_selector() ? &request.selector() : nullptr);
  if (!selector) return err(std::move(selector).error());
  auto region = normalized_region(request.has_region() ? &request.region() : nullptr);
  if (!region) return err(std::move(region).error());
  dc::CaptureOptions options;
  options.display = std::move(*selector);
  auto captured = driver.capture_display(std::move(options));
  if (!captured) return err(driver_status(captured.error()));
  auto found = driver.find_text(captured->capture, request.query(), *region, recognition_options(request));
  if (!found) return err(driver_status(found.error()));
  pb::FindDisplayTextResponse response;
  *response.mutable_display() = display_to_proto(captured->display);
  add_matches(*found, *response.mutable_matches());
  *response.mutable_capture() = captured_frame_to_proto(captured->capture);
  return response;
}

}  // namespace kiv::runner
