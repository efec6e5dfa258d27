#include <utility>

#include "kiv/driver_overlay_common/components.hpp"

namespace kiv::driver_overlay_common {

std::string_view json_name(BuiltInCursor cursor) {
  switch (cursor) {
    case BuiltInCursor::Kiv: return "kiv";
    case BuiltInCursor::KivClick: return "kiv_click";
    case BuiltInCursor::You: return "you";
  }
  return "kiv";
}

std::string_view display_name(BuiltInCursor cursor) {
  switch (cursor) {
    case BuiltInCursor::Kiv: return "kiv";
    case BuiltInCursor::KivClick: return "kiv-click";
    case BuiltInCursor::You: return "you";
  }
  return "kiv";
}

ClickTarget ClickTarget::around(Rect rect) {
  ClickTarget target;
  target.rect = rect;
  target.point = rect.center();
  return target;
}

ClickTarget ClickTarget::at(Point point) {
  ClickTarget target;
  target.point = point;
  return target;
}

ClickTarget ClickTarget::with_status(std::string text) && {
  status = std::move(text);
  status_point = Point{point.x + 28, point.y + 28};
  return std::move(*this);
}

ClickTarget ClickTarget::with_cursor_label(std::string text) && {
  cursor_label = std::move(text);
  return std::move(*this);
}

std::vector<Layer> into_overlay_layers(Cursor cursor) { return {Layer{std::move(cursor)}}; }
std::vector<Layer> into_overlay_layers(Outline outline) { return {Layer{std::move(outline)}}; }
std::vector<Layer> into_overlay_layers(Status status) { return {Layer{std::move(status)}}; }

std::vector<Layer> into_overlay_layers(CaptureFrame frame) {
  return {Layer{Outline{frame.rect, std::move(frame.label), frame.label_visible, frame.style}}};
}

std::vector<Layer> into_overlay_layers(ClickTarget target) {
  std::vector<Layer> layers;
  if (target.rect) {
    layers.emplace_back(Outline{*target.rect, std::move(target.outline_label), target.outline_label_visible,
                                target.outline_style});
  }
  layers.emplace_back(Cursor{target.point, std::move(target.cursor_label), target.cursor_label_visible,
                             BuiltInImage{BuiltInCursor::Kiv}, std::move(target.cursor_style)});
  if (target.status) {
    layers.emplace_back(Status{target.status_point, std::move(*target.status), std::move(target.status_style)});
  }
  return layers;
}

}  // namespace kiv::driver_overlay_common
