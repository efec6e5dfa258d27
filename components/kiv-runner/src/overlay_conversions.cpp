#include "overlay_conversions.hpp"

#include <cmath>
#include <string>

namespace kiv::runner {

namespace {

using kiv::base::err;

Checked<oc::Color> overlay_color(const pb::Color* color, const std::string& name) {
  if (color == nullptr) return err(invalid(name + " is required"));
  for (double channel : {color->red(), color->green(), color->blue(), color->alpha()})
    if (!std::isfinite(channel) || channel < 0 || channel > 1)
      return err(invalid(name + " channels must be finite and in [0, 1]"));
  return oc::Color{color->red(), color->green(), color->blue(), color->alpha()};
}

Checked<double> length(double value, const std::string& name) {
  if (!std::isfinite(value) || value < 0) return err(invalid(name + " must be finite and non-negative"));
  return value;
}

Checked<oc::Insets> insets(const pb::Insets* given, const std::string& name) {
  if (given == nullptr) return err(invalid(name + " is required"));
  for (double side : {given->top(), given->right(), given->bottom(), given->left()})
    if (auto checked = length(side, name); !checked) return err(std::move(checked).error());
  return oc::Insets{given->top(), given->right(), given->bottom(), given->left()};
}

Checked<oc::Point> point(const pb::ScreenPoint& given) {
  if (!std::isfinite(given.x()) || !std::isfinite(given.y())) return err(invalid("point coordinates must be finite"));
  return oc::Point{given.x(), given.y()};
}

// Each check of a present style in order; none falls back to a default.
Checked<oc::CursorStyle> cursor_style(const pb::CursorStyle& style) {
  oc::CursorStyle out;
  auto foreground = overlay_color(style.has_label_foreground() ? &style.label_foreground() : nullptr,
                                  "cursor.style.label_foreground");
  if (!foreground) return err(std::move(foreground).error());
  auto background = overlay_color(style.has_label_background() ? &style.label_background() : nullptr,
                                  "cursor.style.label_background");
  if (!background) return err(std::move(background).error());
  auto padding = insets(style.has_label_padding() ? &style.label_padding() : nullptr, "cursor.style.label_padding");
  if (!padding) return err(std::move(padding).error());
  auto radius = length(style.label_corner_radius(), "cursor.style.label_corner_radius");
  if (!radius) return err(std::move(radius).error());
  auto sprite = length(style.sprite_size(), "cursor.style.sprite_size");
  if (!sprite) return err(std::move(sprite).error());
  auto gap = length(style.label_gap(), "cursor.style.label_gap");
  if (!gap) return err(std::move(gap).error());
  out.label_foreground = *foreground;
  out.label_background = *background;
  out.label_padding = *padding;
  out.label_corner_radius = *radius;
  out.sprite_size = *sprite;
  out.label_gap = *gap;
  if (style.has_shadow()) {
    const auto& shadow = style.shadow();
    auto color = overlay_color(shadow.has_color() ? &shadow.color() : nullptr, "cursor.style.shadow.color");
    if (!color) return err(std::move(color).error());
    oc::Shadow converted{*color, shadow.blur_radius(), shadow.offset_x(), shadow.offset_y()};
    if (auto valid = converted.validate(); !valid) return err(invalid(valid.error()));
    out.shadow = converted;
  }
  return out;
}

Checked<oc::Cursor> cursor_from_proto(const pb::Cursor& cursor) {
  if (!cursor.has_point()) return err(invalid("cursor.point is required"));
  auto at = point(cursor.point());
  if (!at) return err(std::move(at).error());
  oc::Cursor out = oc::Cursor::at(*at);
  if (cursor.has_label()) out.label = cursor.label();
  out.label_visible = cursor.label_visible();
  if (cursor.has_style()) {
    auto style = cursor_style(cursor.style());
    if (!style) return err(std::move(style).error());
    out.style = std::move(*style);
  }
  oc::CursorImage image = oc::BuiltInImage{oc::BuiltInCursor::Kiv};
  if (cursor.has_image()) {
    const auto& given = cursor.image();
    switch (given.image_case()) {
      case pb::CursorImage::kBuiltIn:
        switch (given.built_in()) {
          case pb::BUILT_IN_CURSOR_KIV: image = oc::BuiltInImage{oc::BuiltInCursor::Kiv}; break;
          case pb::BUILT_IN_CURSOR_KIV_CLICK: image = oc::BuiltInImage{oc::BuiltInCursor::KivClick}; break;
          case pb::BUILT_IN_CURSOR_YOU: image = oc::BuiltInImage{oc::BuiltInCursor::You}; break;
          default: return err(invalid("cursor.image.built_in is unknown"));
        }
        break;
      case pb::CursorImage::kSvg:
        if (given.svg().size() > kMaxCursorSvgBytes) return err(invalid("cursor SVG exceeds 256 KiB"));
        image = oc::SvgImage{given.svg()};
        break;
      case pb::CursorImage::IMAGE_NOT_SET: break;
    }
  }
  return std::move(out).with_image(std::move(image));
}

Checked<oc::Outline> outline_from_proto(const pb::Outline& outline) {
  if (!outline.has_rect()) return err(invalid("outline.rect is required"));
  const auto& rect = outline.rect();
  if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
      !std::isfinite(rect.height()) || rect.width() <= 0 || rect.height() <= 0)
    return err(invalid("overlay rect must have finite coordinates and positive finite dimensions"));
  oc::Outline out;
  out.rect = oc::Rect{rect.x(), rect.y(), rect.width(), rect.height()};
  if (outline.has_label()) out.label = outline.label();
  out.label_visible = outline.label_visible();
  if (outline.has_style()) {
    const auto& style = outline.style();
    if (!style.has_stroke()) return err(invalid("outline.style.stroke is required"));
    auto color = overlay_color(style.stroke().has_color() ? &style.stroke().color() : nullptr,
                               "outline.style.stroke.color");
    if (!color) return err(std::move(color).error());
    auto width = length(style.stroke().width(), "outline.style.stroke.width");
    if (!width) return err(std::move(width).error());
    auto padding = insets(style.has_padding() ? &style.padding() : nullptr, "outline.style.padding");
    if (!padding) return err(std::move(padding).error());
    auto radius = length(style.corner_radius(), "outline.style.corner_radius");
    if (!radius) return err(std::move(radius).error());
    out.style = oc::OutlineStyle{oc::Stroke{*color, *width}, *padding, *radius};
  }
  return out;
}

Checked<oc::Status> status_from_proto(const pb::Status& status) {
  if (status.text().empty()) return err(invalid("status.text is required"));
  if (!status.has_point()) return err(invalid("status.point is required"));
  auto at = point(status.point());
  if (!at) return err(std::move(at).error());
  oc::Status out;
  out.point = *at;
  out.text = status.text();
  if (status.has_style()) {
    const auto& style = status.style();
    auto foreground = overlay_color(style.has_foreground() ? &style.foreground() : nullptr, "status.style.foreground");
    if (!foreground) return err(std::move(foreground).error());
    auto background = overlay_color(style.has_background() ? &style.background() : nullptr, "status.style.background");
    if (!background) return err(std::move(background).error());
    auto padding = insets(style.has_padding() ? &style.padding() : nullptr, "status.style.padding");
    if (!padding) return err(std::move(padding).error());
    auto radius = length(style.corner_radius(), "status.style.corner_radius");
    if (!radius) return err(std::move(radius).error());
    out.style = oc::StatusStyle{*foreground, *background, *padding, *radius};
  }
  return out;
}

}  // namespace

Checked<oc::Overlay> overlay_from_proto(const pb::Overlay& overlay) {
  oc::Overlay out;
  for (const auto& layer : overlay.layers()) {
    switch (layer.layer_case()) {
      case pb::OverlayLayer::kCursor: {
        auto cursor = cursor_from_proto(layer.cursor());
        if (!cursor) return err(std::move(cursor).error());
        out = std::move(out).with_layer(std::move(*cursor));
        break;
      }
      case pb::OverlayLayer::kOutline: {
        auto outline = outline_from_proto(layer.outline());
        if (!outline) return err(std::move(outline).error());
        out = std::move(out).with_layer(std::move(*outline));
        break;
      }
      case pb::OverlayLayer::kStatus: {
        auto status = status_from_proto(layer.status());
        if (!status) return err(std::move(status).error());
        out = std::move(out).with_layer(std::move(*status));
        break;
      }
      case pb::OverlayLayer::LAYER_NOT_SET: return err(invalid("overlay layer is required"));
    }
  }
  if (out.layers.empty()) return err(invalid("overlay.layers must not be empty"));
  return out;
}

Checked<oc::ShowOptions> show_options_from_proto(const pb::ShowOptions* options) {
  oc::ShowOptions out;
  out.motion.duration = kDefaultMotion;
  out.lifecycle.removal = oc::AutoRemoveAfter{kDefaultHold};
  if (options == nullptr) return out;
  if (options->has_motion()) {
    const auto& motion = options->motion();
    if (motion.has_easing() && motion.easing() != pb::EASING_EASE_IN_OUT_EXPO)
      return err(invalid("options.motion.easing is unknown"));
    auto duration = optional_duration_from_proto(motion.has_duration() ? &motion.duration() : nullptr,
                                                 "options.motion.duration", kDefaultMotion);
    if (!duration) return err(std::move(duration).error());
    out.motion.duration = *duration;
  }
  if (options->has_lifecycle()) {
    const auto& lifecycle = options->lifecycle();
    switch (lifecycle.removal_case()) {
      case pb::LifecycleOptions::kManual: out.lifecycle.removal = oc::ManualRemoval{}; break;
      case pb::LifecycleOptions::kAutoAfter: {
        auto hold = duration_from_proto(lifecycle.auto_after(), "options.lifecycle.auto_after");
        if (!hold) return err(std::move(hold).error());
        out.lifecycle.removal = oc::AutoRemoveAfter{*hold};
        break;
      }
      case pb::LifecycleOptions::REMOVAL_NOT_SET: break;
    }
  }
  return out;
}

}  // namespace kiv::runner
