#include "projections.hpp"

namespace kiv::runner {

using kiv::base::err;

pb::ScreenRect rect_to_proto(const dc::Rect& rect) {
  pb::ScreenRect out;
  out.set_x(rect.origin.x);
  out.set_y(rect.origin.y);
  out.set_width(rect.size.width);
  out.set_height(rect.size.height);
  return out;
}

dc::Rect rect_from_proto(const pb::ScreenRect& rect) {
  return dc::Rect{{rect.x(), rect.y()}, {rect.width(), rect.height()}};
}

pb::Window window_to_proto(const dc::Window& window) {
  pb::Window out;
  out.mutable_ref()->set_window_id(window.reference.id);
  if (window.title) out.set_title(*window.title);
  if (window.app_name) out.set_application_name(*window.app_name);
  if (window.app_bundle_id) out.set_application_bundle_id(*window.app_bundle_id);
  if (window.process_id) out.set_process_id(*window.process_id);
  *out.mutable_frame() = rect_to_proto(window.frame);
  out.set_is_main(window.is_main);
  out.set_is_visible(window.is_visible);
  return out;
}

pb::Display display_to_proto(const dc::Display& display) {
  pb::Display out;
  out.set_display_id(display.id);
  if (display.name) out.set_name(*display.name);
  *out.mutable_frame() = rect_to_proto(display.frame);
  out.set_scale_factor(display.scale_factor);
  out.set_primary(display.is_primary);
  if (display.is_builtin) out.set_builtin(*display.is_builtin);
  return out;
}

pb::CapturedFrame captured_frame_to_proto(const dc::Capture& capture) {
  pb::CapturedFrame out;
  auto* image = out.mutable_image();
  image->set_width(capture.image.width);
  image->set_height(capture.image.height);
  image->mutable_data()->assign(reinterpret_cast<const char*>(capture.image.pixels.data()), capture.image.pixels.size());
  *out.mutable_bounds() = rect_to_proto(capture.bounds);
  out.set_scale_factor(capture.scale_factor);
  out.set_backend(capture.backend);
  if (capture.fallback_reason) out.set_fallback_reason(*capture.fallback_reason);
  return out;
}

Checked<dc::Window> resolve_window_ref(kiv::network::LocalDriver& driver, const std::string& window_id) {
  if (blank(window_id)) return err(invalid("window.window_id is required"));
  auto windows = driver.list_windows();
  if (!windows) return err(driver_status(windows.error()));
  for (auto& window : *windows)
    if (window.reference.id == window_id) return std::move(window);
  return err(Status::with(Code::not_found, "unknown Window: " + window_id));
}

Checked<std::optional<std::string>> display_selector_from_proto(const pb::DisplaySelector* selector) {
  if (selector == nullptr) return std::optional<std::string>{};
  std::string text;
  switch (selector->selector_case()) {
    case pb::DisplaySelector::SELECTOR_NOT_SET: return std::optional<std::string>{};
    case pb::DisplaySelector::kDisplay: text = selector->display().display_id(); break;
    case pb::DisplaySelector::kName: text = selector->name(); break;
  }
  if (blank(text)) return err(invalid("display selector must contain a non-empty display id or name"));
  return std::optional<std::string>(std::move(text));
}

}  // namespace kiv::runner
