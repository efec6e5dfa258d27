#pragma once
// Reusable components that expand into layers, and the expansion of plain
// layers (`into_overlay_layers`, found by argument-dependent lookup).

#include <optional>
#include <string>
#include <vector>

#include "kiv/driver_overlay_common/geometry.hpp"
#include "kiv/driver_overlay_common/layers.hpp"
#include "kiv/driver_overlay_common/style.hpp"

namespace kiv::driver_overlay_common {

// The click target's frame is green where a plain outline is teal.
inline OutlineStyle click_target_outline_style() { return OutlineStyle{Stroke{Color{0.498, 0.816, 0.188, 1}, 3}, {}, 8}; }
inline OutlineStyle capture_frame_outline_style() { return OutlineStyle{Stroke{Color{1, 1, 1, 0.95}, 4}, {}, 10}; }

// The picture of a click: an optional frame, the pointer on the click point
// and an optional status box near it.
struct ClickTarget {
  std::optional<Rect> rect;
  Point point;
  std::optional<std::string> outline_label;
  bool outline_label_visible = false;
  OutlineStyle outline_style = click_target_outline_style();
  std::optional<std::string> cursor_label;
  bool cursor_label_visible = false;
  CursorStyle cursor_style;
  std::optional<std::string> status;
  Point status_point;
  StatusStyle status_style;

  // Framed, with the pointer on the rectangle's centre.
  static ClickTarget around(Rect rect);
  static ClickTarget at(Point point);

  // The status box goes 28 points right of and below the click point.
  ClickTarget with_status(std::string text) &&;
  // Leaves the label's visibility as it is.
  ClickTarget with_cursor_label(std::string text) &&;
  friend bool operator==(const ClickTarget&, const ClickTarget&) = default;
};

// The frame shown around a captured area.
struct CaptureFrame {
  std::optional<std::string> label;
  Rect rect;
  OutlineStyle style = capture_frame_outline_style();
  bool label_visible = false;

  static CaptureFrame around(Rect framed) {
    CaptureFrame frame;
    frame.rect = framed;
    return frame;
  }
  friend bool operator==(const CaptureFrame&, const CaptureFrame&) = default;
};

std::vector<Layer> into_overlay_layers(Cursor cursor);
std::vector<Layer> into_overlay_layers(Outline outline);
std::vector<Layer> into_overlay_layers(Status status);
std::vector<Layer> into_overlay_layers(CaptureFrame frame);
// Frame (when `rect` is present), pointer, status box (when `status` is).
std::vector<Layer> into_overlay_layers(ClickTarget target);

}  // namespace kiv::driver_overlay_common
