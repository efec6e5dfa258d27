#pragma once
// Points, sizes and rectangles in logical points, and the coordinate spaces
// frames are expressed in.

#include <string>
#include <utility>
#include <variant>

#include "kiv/base/json.hpp"

namespace kiv::driver_common {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// `origin` is the top-left corner.
struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A point in the global desktop space, the space of window and display frames.
struct ScreenPoint {
  Point point;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// A point relative to the top-left corner of one window's frame; the window
// travels beside it.
struct WindowPoint {
  Point point;
  friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};

struct CoordinateSpace {
  struct Screen {
    friend bool operator==(const Screen&, const Screen&) = default;
  };
  struct Display {
    std::string id;
    friend bool operator==(const Display&, const Display&) = default;
  };
  struct Window {
    std::string id;
    friend bool operator==(const Window&, const Window&) = default;
  };

  std::variant<Screen, Display, Window> kind;

  static CoordinateSpace screen() { return {Screen{}}; }
  static CoordinateSpace display(std::string id) { return {Display{std::move(id)}}; }
  static CoordinateSpace window(std::string id) { return {Window{std::move(id)}}; }

  friend bool operator==(const CoordinateSpace&, const CoordinateSpace&) = default;
};

// {"x":…,"y":…}; ScreenPoint and WindowPoint are written like Point.
void to_json(kiv::base::Json& out, const Point& point);
void to_json(kiv::base::Json& out, const ScreenPoint& point);
void to_json(kiv::base::Json& out, const WindowPoint& point);
// {"width":…,"height":…}
void to_json(kiv::base::Json& out, const Size& size);
// {"origin":{…},"size":{…}}
void to_json(kiv::base::Json& out, const Rect& rect);
// "screen", {"display":"<id>"} or {"window":"<id>"}
void to_json(kiv::base::Json& out, const CoordinateSpace& space);

}  // namespace kiv::driver_common
