// Driver values and overlays to request messages.
#include <cstdint>
#include <limits>

#include "kiv/client/runner/conversions.hpp"

namespace kiv::client::runner {
namespace {

using kiv::base::err;

constexpr std::uint64_t kMaxProtoSeconds = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

CapabilityError invalid_request(std::string message) { return CapabilityError::invalid_request(std::move(message)); }

template <typename Enum>
int enum_number(Enum value) {
  return static_cast<int>(value) + 1;
}

pb::InputPolicy policy_to_proto(dc::InputPolicy policy) { return static_cast<pb::InputPolicy>(enum_number(policy)); }
pb::TextSubmit submit_to_proto(dc::TextSubmit submit) { return static_cast<pb::TextSubmit>(enum_number(submit)); }
pb::InputDeliveryPath path_to_proto(dc::InputDeliveryPath path) {
  return static_cast<pb::InputDeliveryPath>(enum_number(path));
}
pb::DisturbanceLevel level_to_proto(dc::DisturbanceLevel level) {
  return static_cast<pb::DisturbanceLevel>(enum_number(level));
}

// The duration rule with the message of the caller.
CapabilityResult<google::protobuf::Duration> checked_duration(kiv::base::Duration duration, const char* message) {
  if (duration.secs > kMaxProtoSeconds) return err(invalid_request(message));
  google::protobuf::Duration out;
  out.set_seconds(static_cast<std::int64_t>(duration.secs));
  out.set_nanos(static_cast<std::int32_t>(duration.nanos));
  return out;
}

void set_screen_point(pb::ScreenPoint* out, double x, double y) {
  out->set_x(x);
  out->set_y(y);
}

void set_curve_point(pb::MouseCurvePoint* out, const dc::CurvePoint& point) {
  out->set_x(point.x);
  out->set_y(point.y);
}

void set_color(pb::Color* out, const oc::Color& color) {
  out->set_red(color.red);
  out->set_green(color.green);
  out->set_blue(color.blue);
  out->set_alpha(color.alpha);
}

void set_insets(pb::Insets* out, const oc::Insets& insets) {
  out->set_top(insets.top);
  out->set_right(insets.right);
  out->set_bottom(insets.bottom);
  out->set_left(insets.left);
}

CapabilityResult<kiv::base::Ok> cursor_to_proto(const oc::Cursor& cursor, pb::Cursor* out) {
  if (const auto* svg = std::get_if<oc::SvgImage>(&cursor.image)) {
    if (svg->source.size() > kMaxCursorSvgBytes) return err(invalid_request("cursor SVG exceeds 256 KiB"));
    out->mutable_image()->set_svg(svg->source);
  } else {
    auto built_in = std::get<oc::BuiltInImage>(cursor.image).variant;
    out->mutable_image()->set_built_in(static_cast<pb::BuiltInCursor>(enum_number(built_in)));
  }
  set_screen_point(out->mutable_point(), cursor.point.x, cursor.point.y);
  if (cursor.label) out->set_label(*cursor.label);
  out->set_label_visible(cursor.label_visible);
  pb::CursorStyle* style = out->mutable_style();
  set_color(style->mutable_label_foreground(), cursor.style.label_foreground);
  set_color(style->mutable_label_background(), cursor.style.label_background);
  set_insets(style->mutable_label_padding(), cursor.style.label_padding);
  style->set_label_corner_radius(cursor.style.label_corner_radius);
  style->set_sprite_size(cursor.style.sprite_size);
  style->set_label_gap(cursor.style.label_gap);
  if (cursor.style.shadow) {
    pb::Shadow* shadow = style->mutable_shadow();
    set_color(shadow->mutable_color(), cursor.style.shadow->color);
    shadow->set_blur_radius(cursor.style.shadow->blur_radius);
    shadow->set_offset_x(cursor.style.shadow->offset_x);
    shadow->set_offset_y(cursor.style.shadow->offset_y);
  }
  return kiv::base::Ok{};
}

void outline_to_proto(const oc::Outline& outline, pb::Outline* out) {
  pb::ScreenRect* rect = out->mutable_rect();
  rect->set_x(outline.rect.x);
  rect->set_y(outline.rect.y);
  rect->set_width(outline.rect.width);
  rect->set_height(outline.rect.height);
  if (outline.label) out->set_label(*outline.label);
  out->set_label_visible(outline.label_visible);
  pb::OutlineStyle* style = out->mutable_style();
  set_color(style->mutable_stroke()->mutable_color(), outline.style.stroke.color);
  style->mutable_stroke()->set_width(outline.style.stroke.width);
  set_insets(style->mutable_padding(), outline.style.padding);
  style->set_corner_radius(outline.style.corner_radius);
}

void status_to_proto(const oc::Status& status, pb::Status* out) {
  set_screen_point(out->mutable_point(), status.point.x, status.point.y);
  out->set_text(status.text);
  pb::StatusStyle* style = out->mutable_style();
  set_color(style->mutable_foreground(), status.style.foreground);
  set_color(style->mutable_background(), status.style.background);
  set_insets(style->mutable_padding(), status.style.padding);
  style->set_corner_radius(status.style.corner_radius);
}

}  // namespace

CapabilityResult<google::protobuf::Duration> duration_to_proto(kiv::base::Duration duration) {
  return checked_duration(duration, "duration exceeds the protocol range");
}

CapabilityResult<pb::Click> click_to_proto(const dc::Click& click) {
  pb::Click out;
  if (std::holds_alternative<dc::Click::Single>(click.kind)) {
    out.set_count(1);
    return out;
  }
  if (const auto* twice = std::get_if<dc::Click::Double>(&click.kind)) {
    auto interval = duration_to_proto(twice->interval);
    if (!interval) return err(std::move(interval).error());
    if (twice->interval.is_zero()) return err(invalid_request("repeated click interval must be positive"));
    out.set_count(2);
    *out.mutable_interval() = std::move(interval).value();
    return out;
  }
  const auto& repeated = std::get<dc::Click::Repeated>(click.kind);
  auto interval = duration_to_proto(repeated.interval);
  if (!interval) return err(std::move(interval).error());
  if (repeated.count > 1 && repeated.interval.is_zero()) {
    return err(invalid_request("repeated click interval must be positive"));
  }
  out.set_count(repeated.count);
  *out.mutable_interval() = std::move(interval).value();
  return out;
}

CapabilityResult<pb::ClickOptions> click_options_to_proto(const dc::ClickOptions& options) {
  auto click = click_to_proto(options.click);
  if (!click) return err(std::move(click).error());
  pb::ClickOptions out;
  *out.mutable_click() = std::move(click).value();
  out.set_policy(policy_to_proto(options.policy));
  out.set_window_strategy(static_cast<pb::WindowClickStrategy>(enum_number(options.window_strategy)));
  return out;
}

pb::InputTarget input_target_to_proto(const dc::InputTarget& target) {
  pb::InputTarget out;
  if (const auto* window = std::get_if<dc::InputTarget::Window>(&target.kind)) {
    pb::Window* message = out.mutable_window();
    message->mutable_ref()->set_window_id(window->window.reference.id);
    if (window->window.process_id) message->set_process_id(*window->window.process_id);
  } else if (const auto* bundle = std::get_if<dc::InputTarget::ApplicationBundleId>(&target.kind)) {
    out.set_application_bundle_id(bundle->bundle_id);
  } else {
    out.set_foreground(true);
  }
  return out;
}

CapabilityResult<pb::WindowSelector> window_selector_to_proto(const dc::WindowSelector& selector) {
  if (!selector.app) return err(invalid_request("Window selector must identify an application"));
  const dc::AppSelector& app = *selector.app;
  pb::WindowSelector out;
  auto no_exact_match = [] {
    return err(invalid_request("Window application selector must contain exactly one supported exact match"));
  };
  using Mode = dc::TextMatcher::Mode;
  if (app.bundle_id) {
    if (app.bundle_id->mode != Mode::Exact || app.name || app.process_id || app.frontmost) return no_exact_match();
    out.set_application_bundle_id(app.bundle_id->text);
  } else if (app.name) {
    if (app.name->mode != Mode::Exact || app.process_id || app.frontmost) return no_exact_match();
    out.set_application_name(app.name->text);
  } else if (app.process_id) {
    if (*app.process_id == 0 || app.frontmost) return no_exact_match();
    out.set_process_id(*app.process_id);
  } else {
    if (!app.frontmost) return no_exact_match();
    out.set_frontmost_application(true);
  }
  if (selector.title.has_value() == selector.main_visible) {
    return err(invalid_request("Window selector must identify exactly one window"));
  }
  if (selector.title) {
    if (selector.title->mode == Mode::Exact) out.set_title_exact(selector.title->text);
    else out.set_title_contains(selector.title->text);
  } else {
    out.set_main_visible(true);
  }
  return out;
}

CapabilityResult<pb::TypeTextOptions> type_text_options_to_proto(const dc::TypeTextOptions& options) {
  auto delay = duration_to_proto(options.inter_char_delay);
  if (!delay) return err(std::move(delay).error());
  auto settle = duration_to_proto(options.settle);
  if (!settle) return err(std::move(settle).error());
  pb::TypeTextOptions out;
  out.set_policy(policy_to_proto(options.policy));
  out.set_replace_existing(options.replace_existing);
  out.set_submit(submit_to_proto(options.submit));
  *out.mutable_inter_char_delay() = std::move(delay).value();
  out.set_allow_clipboard_fallback(options.allow_clipboard_fallback);
  *out.mutable_settle() = std::move(settle).value();
  return out;
}

CapabilityResult<pb::KeyboardInput> keyboard_input_to_proto(dc::KeyboardInput input) {
  pb::KeyboardInput out;
  if (auto* press = std::get_if<dc::KeyboardInput::Press>(&input.kind)) {
    auto interval = duration_to_proto(press->options.interval);
    if (!interval) return err(std::move(interval).error());
    auto settle = duration_to_proto(press->options.settle);
    if (!settle) return err(std::move(settle).error());
    pb::KeyboardPress* message = out.mutable_press();
    pb::PressKeysOptions* options = message->mutable_options();
    for (std::string& key : press->options.keys) options->add_keys(std::move(key));
    options->set_count(press->options.count);
    *options->mutable_interval() = std::move(interval).value();
    *options->mutable_settle() = std::move(settle).value();
    message->set_policy(policy_to_proto(press->policy));
  } else if (auto* type = std::get_if<dc::KeyboardInput::TypeText>(&input.kind)) {
    auto options = type_text_options_to_proto(type->options);
    if (!options) return err(std::move(options).error());
    pb::TypeTextRequest* message = out.mutable_type_text();
    message->set_text(std::move(type->text));
    *message->mutable_options() = std::move(options).value();
  } else {
    auto& paste = std::get<dc::KeyboardInput::PasteText>(input.kind);
    auto settle = duration_to_proto(paste.options.settle);
    if (!settle) return err(std::move(settle).error());
    pb::KeyboardPaste* message = out.mutable_paste_text();
    message->set_text(std::move(paste.text));
    pb::PasteTextOptions* options = message->mutable_options();
    options->set_replace_existing(paste.options.replace_existing);
    options->set_submit(submit_to_proto(paste.options.submit));
    *options->mutable_settle() = std::move(settle).value();
    message->set_policy(policy_to_proto(paste.policy));
  }
  return out;
}

pb::MouseCubicBezierSegment mouse_segment_to_proto(const dc::MouseCubicBezierSegment& segment) {
  pb::MouseCubicBezierSegment out;
  set_curve_point(out.mutable_control_1(), segment.control_1);
  set_curve_point(out.mutable_control_2(), segment.control_2);
  set_curve_point(out.mutable_end(), segment.end);
  return out;
}

CapabilityResult<pb::MouseMotionPlan> mouse_motion_plan_to_proto(const dc::MouseMotionPlan& plan) {
  pb::MouseMotionPlan out;
  if (const auto* point = std::get_if<dc::MouseStart::Point>(&plan.start.kind)) {
    set_screen_point(out.mutable_start()->mutable_point(), point->point.point.x, point->point.point.y);
  } else {
    out.mutable_start()->mutable_current();
  }
  pb::MouseCurve* curve = out.mutable_curve();
  set_curve_point(curve->mutable_start(), plan.curve.start);
  curve->mutable_segments()->Reserve(static_cast<int>(plan.curve.segments.size()));
  for (const auto& segment : plan.curve.segments) *curve->add_segments() = mouse_segment_to_proto(segment);
  out.mutable_mapping()->set_width(plan.mapping.width);
  out.mutable_mapping()->set_height(plan.mapping.height);
  auto duration = duration_to_proto(plan.duration);
  if (!duration) return err(std::move(duration).error());
  *out.mutable_options()->mutable_duration() = std::move(duration).value();
  out.mutable_options()->set_sample_rate_hz(plan.sample_rate_hz);
  return out;
}

CapabilityResult<pb::Overlay> overlay_to_proto(const oc::Overlay& overlay) {
  pb::Overlay out;
  for (const oc::Layer& layer : overlay.layers) {
    pb::OverlayLayer* message = out.add_layers();
    if (const auto* cursor = std::get_if<oc::Cursor>(&layer)) {
      if (auto done = cursor_to_proto(*cursor, message->mutable_cursor()); !done) return err(std::move(done).error());
    } else if (const auto* outline = std::get_if<oc::Outline>(&layer)) {
      outline_to_proto(*outline, message->mutable_outline());
    } else {
      status_to_proto(std::get<oc::Status>(layer), message->mutable_status());
    }
  }
  return out;
}

CapabilityResult<pb::ShowOptions> overlay_options_to_proto(const oc::ShowOptions& options) {
  constexpr const char* kTooLarge = "overlay duration is too large";
  pb::ShowOptions out;
  if (const auto* after = std::get_if<oc::AutoRemoveAfter>(&options.lifecycle.removal)) {
    auto hold = checked_duration(after->hold, kTooLarge);
    if (!hold) return err(std::move(hold).error());
    *out.mutable_lifecycle()->mutable_auto_after() = std::move(hold).value();
  } else {
    out.mutable_lifecycle()->mutable_manual();
  }
  auto duration = checked_duration(options.motion.duration, kTooLarge);
  if (!duration) return err(std::move(duration).error());
  *out.mutable_motion()->mutable_duration() = std::move(duration).value();
  out.mutable_motion()->set_easing(pb::EASING_EASE_IN_OUT_EXPO);
  return out;
}

kiv::base::Result<pb::InputActionResult, std::string> input_action_result_to_proto(const dc::InputActionResult& result) {
  if (auto valid = result.validate(); !valid) return err(valid.error());
  pb::InputActionResult out;
  out.set_selected_path(path_to_proto(result.selected_path));
  for (const dc::InputAttempt& attempt : result.attempts) {
    pb::InputAttempt* message = out.add_attempts();
    message->set_path(path_to_proto(attempt.path));
    message->set_succeeded(attempt.succeeded);
    if (attempt.message) message->set_message(*attempt.message);
  }
  out.set_mouse_disturbance(level_to_proto(result.mouse_disturbance));
  out.set_focus_disturbance(level_to_proto(result.focus_disturbance));
  out.set_clipboard_disturbance(level_to_proto(result.clipboard_disturbance));
  return out;
}

}  // namespace kiv::client::runner
