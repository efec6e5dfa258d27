#include <cmath>

#include "kiv/base/quote.hpp"
#include "kiv/cli_invoke/commands/overlay.hpp"
#include "kiv/driver_overlay_common/components.hpp"
#include "kiv/driver_overlay_common/text_limits.hpp"

namespace kiv::cli_invoke::commands::overlay {

namespace {

using kiv::base::Duration;

std::string with(std::string_view command, std::string_view rest) { return std::string(command) + std::string(rest); }

kiv::base::Err<std::string> length_error(std::string_view command, std::string_view option) {
  return kiv::base::err(with(command, " requires finite non-negative --") + std::string(option));
}

bool finite_non_negative(double value) { return std::isfinite(value) && value >= 0; }
bool positive_finite(double value) { return std::isfinite(value) && value > 0; }

std::string limit_text(double limit) { return std::to_string(static_cast<long long>(limit)); }

std::optional<std::string> above_limit(std::string_view command, std::string_view option, double value,
                                       double limit = kMaxOverlayLength) {
  if (value <= limit) return std::nullopt;
  return with(command, " requires --" + std::string(option) + " of at most " + limit_text(limit));
}

// A finite non-negative length within the cap, named by its option.
std::optional<std::string> length_problem(std::string_view command, std::string_view option, double value) {
  if (!finite_non_negative(value)) return length_error(command, option).error;
  return above_limit(command, option, value);
}

std::optional<std::string> position_error(std::string_view command, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return with(command, " requires finite --x and --y");
  return std::nullopt;
}

std::optional<std::string> size_error(std::string_view command, double width, double height) {
  if (!positive_finite(width) || !positive_finite(height)) {
    return with(command, " requires positive finite --width and --height");
  }
  if (auto e = above_limit(command, "width", width)) return e;
  return above_limit(command, "height", height);
}

common::Insets all_sides(double value) { return {value, value, value, value}; }

// A status text within its bounds; `what` names it ("TEXT", "--status").
std::optional<std::string> status_text_error(std::string_view command, std::string_view what, std::string_view text) {
  auto limit = common::status_text_limit_passed(text);
  if (!limit) return std::nullopt;
  return with(command, " requires " + std::string(what) + " of at most " + *limit);
}

// The motion and hold of every overlay command, checked against the caps
// after all other checks.
PlanResult finish(std::string_view command, common::Overlay overlay, std::optional<std::uint64_t> motion_ms,
                  std::optional<std::uint64_t> hold_ms, std::string component) {
  std::uint64_t motion = motion_ms.value_or(320), hold = hold_ms.value_or(2000);
  if (motion > kMaxMotionMs) return kiv::base::err(with(command, " requires --motion-duration-ms of at most 60000"));
  if (hold > kMaxHoldMs) return kiv::base::err(with(command, " requires --hold-duration-ms of at most 600000"));
  common::ShowOptions options;
  options.motion = common::MotionOptions{Duration::from_millis(motion), common::Easing::EaseInOutExpo};
  options.lifecycle.removal = common::AutoRemoveAfter{Duration::from_millis(hold)};
  return OverlayPlan{std::move(overlay), options, std::move(component)};
}

}  // namespace

kiv::base::Result<common::Color, std::string> parse_color(std::string_view command, std::string_view option,
                                                         std::string_view text) {
  auto color = common::Color::from_str(text);
  if (color) return color.value();
  return kiv::base::err(std::string(command) + " received invalid --" + std::string(option) + " color " +
                        kiv::base::debug_quote(text) + ": " + color.error());
}

kiv::base::Result<common::OutlineStyle, std::string> outline_style(std::string_view command,
                                                                  common::OutlineStyle base,
                                                                  std::optional<double> padding,
                                                                  const std::optional<std::string>& border_color,
                                                                  std::optional<double> border_width,
                                                                  std::optional<double> corner_radius) {
  if (padding) {
    if (auto e = length_problem(command, "padding", *padding)) return kiv::base::err(std::move(*e));
    base.padding = all_sides(*padding);
  }
  if (border_color) {
    auto color = parse_color(command, "border-color", *border_color);
    if (!color) return kiv::base::err(std::move(color).error());
    base.stroke.color = color.value();
  }
  if (border_width) {
    if (auto e = length_problem(command, "border-width", *border_width)) return kiv::base::err(std::move(*e));
    base.stroke.width = *border_width;
  }
  if (corner_radius) {
    if (auto e = length_problem(command, "corner-radius", *corner_radius)) return kiv::base::err(std::move(*e));
    base.corner_radius = *corner_radius;
  }
  return base;
}

kiv::base::Result<common::StatusStyle, std::string> status_style(std::string_view command,
                                                                std::optional<double> padding,
                                                                const std::optional<std::string>& foreground,
                                                                const std::optional<std::string>& background,
                                                                std::optional<double> corner_radius) {
  common::StatusStyle style;
  if (padding) {
    if (auto e = length_problem(command, "padding", *padding)) return kiv::base::err(std::move(*e));
    style.padding = all_sides(*padding);
  }
  if (foreground) {
    auto color = parse_color(command, "foreground-color", *foreground);
    if (!color) return kiv::base::err(std::move(color).error());
    style.foreground = color.value();
  }
  if (background) {
    auto color = parse_color(command, "background-color", *background);
    if (!color) return kiv::base::err(std::move(color).error());
    style.background = color.value();
  }
  if (corner_radius) {
    if (auto e = length_problem(command, "corner-radius", *corner_radius)) return kiv::base::err(std::move(*e));
    style.corner_radius = *corner_radius;
  }
  return style;
}

PlanResult plan_outline(std::string_view command, OutlineArgs args) {
  if (auto e = position_error(command, args.x, args.y)) return kiv::base::err(std::move(*e));
  if (auto e = size_error(command, args.width, args.height)) return kiv::base::err(std::move(*e));
  auto style = outline_style(command, common::OutlineStyle{}, args.padding, args.border_color, args.border_width,
                             args.corner_radius);
  if (!style) return kiv::base::err(std::move(style).error());
  common::Outline outline;
  outline.rect = {args.x, args.y, args.width, args.height};
  outline.label = args.label;
  outline.label_visible = args.label_visible.value_or(false);
  outline.style = style.value();
  return finish(command, common::Overlay{}.with_layer(std::move(outline)), args.motion_duration_ms,
                args.hold_duration_ms, "Outline");
}

PlanResult plan_cursor(std::string_view command, CursorArgs args) {
  common::CursorStyle style;
  if (args.padding) {
    if (auto e = length_problem(command, "padding", *args.padding)) return kiv::base::err(std::move(*e));
    style.label_padding = all_sides(*args.padding);
  }
  if (args.foreground_color) {
    auto color = parse_color(command, "foreground-color", *args.foreground_color);
    if (!color) return kiv::base::err(std::move(color).error());
    style.label_foreground = color.value();
  }
  if (args.background_color) {
    auto color = parse_color(command, "background-color", *args.background_color);
    if (!color) return kiv::base::err(std::move(color).error());
    style.label_background = color.value();
  }
  if (args.corner_radius) {
    if (auto e = length_problem(command, "corner-radius", *args.corner_radius)) return kiv::base::err(std::move(*e));
    style.label_corner_radius = *args.corner_radius;
  }
  if (args.sprite_size) {
    if (!finite_non_negative(*args.sprite_size)) return length_error(command, "sprite-size");
    if (*args.sprite_size == 0) return kiv::base::err(with(command, " requires --sprite-size greater than zero"));
    if (auto e = above_limit(command, "sprite-size", *args.sprite_size, kMaxSpriteSize)) {
      return kiv::base::err(std::move(*e));
    }
    style.sprite_size = *args.sprite_size;
  }
  if (auto e = position_error(command, args.x, args.y)) return kiv::base::err(std::move(*e));
  common::Cursor cursor = common::Cursor::at({args.x, args.y});
  cursor.label = args.label;
  cursor.label_visible = args.label_visible.value_or(false);
  cursor.style = style;
  if (args.svg) {
    if (args.svg->size() > 262'144) return kiv::base::err(with(command, " cursor SVG exceeds 256 KiB"));
    cursor = std::move(cursor).with_image(common::SvgImage{*args.svg});
  }
  return finish(command, common::Overlay{}.with_layer(std::move(cursor)), args.motion_duration_ms,
                args.hold_duration_ms, "Cursor");
}

PlanResult plan_status(std::string_view command, StatusArgs args) {
  auto style = status_style(command, args.padding, args.foreground_color, args.background_color, args.corner_radius);
  if (!style) return kiv::base::err(std::move(style).error());
  if (auto e = position_error(command, args.x, args.y)) return kiv::base::err(std::move(*e));
  if (auto e = status_text_error(command, "TEXT", args.text)) return kiv::base::err(std::move(*e));
  common::Status status{{args.x, args.y}, args.text, style.value()};
  return finish(command, common::Overlay{}.with_layer(std::move(status)), args.motion_duration_ms,
                args.hold_duration_ms, "Status");
}

PlanResult plan_capture_frame(std::string_view command, CaptureFrameArgs args) {
  if (auto e = position_error(command, args.x, args.y)) return kiv::base::err(std::move(*e));
  if (auto e = size_error(command, args.width, args.height)) return kiv::base::err(std::move(*e));
  auto style = outline_style(command, common::capture_frame_outline_style(), args.padding, args.border_color,
                             args.border_width, args.corner_radius);
  if (!style) return kiv::base::err(std::move(style).error());
  common::CaptureFrame frame = common::CaptureFrame::around({args.x, args.y, args.width, args.height});
  frame.label = args.label;
  frame.label_visible = args.label_visible.value_or(false);
  frame.style = style.value();
  return finish(command, common::Overlay{}.with_layer(std::move(frame)), args.motion_duration_ms,
                args.hold_duration_ms, "CaptureFrame");
}

PlanResult plan_click_target(std::string_view command, ClickTargetArgs args) {
  if (auto e = position_error(command, args.x, args.y)) return kiv::base::err(std::move(*e));
  if (auto e = size_error(command, args.width, args.height)) return kiv::base::err(std::move(*e));
  auto frame_style = outline_style(command, common::click_target_outline_style(), args.outline_padding,
                                   args.border_color, args.border_width, args.outline_corner_radius);
  if (!frame_style) return kiv::base::err(std::move(frame_style).error());
  common::ClickTarget target = common::ClickTarget::around({args.x, args.y, args.width, args.height});
  target.outline_style = frame_style.value();
  target = std::move(target).with_status(args.status.value_or("click target"));
  if (args.outline_label) target.outline_label = args.outline_label;
  target.outline_label_visible = args.outline_label_visible.value_or(false);
  if (args.cursor_label) target.cursor_label = args.cursor_label;
  target.cursor_label_visible = args.cursor_label_visible.value_or(false);
  auto box_style = status_style(command, args.status_padding, args.status_foreground_color,
                                args.status_background_color, args.status_corner_radius);
  if (!box_style) return kiv::base::err(std::move(box_style).error());
  if (args.status) {
    if (auto e = status_text_error(command, "--status", *args.status)) return kiv::base::err(std::move(*e));
  }
  target.status_style = box_style.value();
  return finish(command, common::Overlay{}.with_layer(std::move(target)), args.motion_duration_ms,
                args.hold_duration_ms, "ClickTarget");
}

}  // namespace kiv::cli_invoke::commands::overlay
