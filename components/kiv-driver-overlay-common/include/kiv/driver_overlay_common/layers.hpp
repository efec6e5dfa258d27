#pragma once
// The three kinds of overlay layer: an artificial pointer, a frame around a
// rectangle and a box of text.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/driver_overlay_common/geometry.hpp"
#include "kiv/driver_overlay_common/style.hpp"

namespace kiv::driver_overlay_common {

enum class BuiltInCursor { Kiv, KivClick, You };

// "kiv", "kiv_click", "you".
std::string_view json_name(BuiltInCursor cursor);
// "kiv", "kiv-click", "you": the names the native side knows.
std::string_view display_name(BuiltInCursor cursor);

struct BuiltInImage {
  BuiltInCursor variant = BuiltInCursor::Kiv;
  friend bool operator==(const BuiltInImage&, const BuiltInImage&) = default;
};

struct SvgImage {
  std::string source;
  friend bool operator==(const SvgImage&, const SvgImage&) = default;
};

using CursorImage = std::variant<BuiltInImage, SvgImage>;

struct Cursor {
  Point point;
  std::optional<std::string> label;
  bool label_visible = false;
  CursorImage image = BuiltInImage{BuiltInCursor::Kiv};
  CursorStyle style;

  static Cursor at(Point at_point) {
    Cursor cursor;
    cursor.point = at_point;
    return cursor;
  }
  Cursor with_image(CursorImage new_image) && {
    image = std::move(new_image);
    return std::move(*this);
  }
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct Outline {
  Rect rect;
  std::optional<std::string> label;
  bool label_visible = false;
  OutlineStyle style;
  friend bool operator==(const Outline&, const Outline&) = default;
};

struct Status {
  Point point;
  std::string text;
  StatusStyle style;
  friend bool operator==(const Status&, const Status&) = default;
};

using Layer = std::variant<Cursor, Outline, Status>;

}  // namespace kiv::driver_overlay_common
