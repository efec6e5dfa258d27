#include "kiv/driver_common/geometry.hpp"

namespace kiv::driver_common {
namespace {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

using kiv::base::Json;

void to_json(Json& out, const Point& point) {
  out = Json::object();
  out["x"] = point.x;
  out["y"] = point.y;
}

void to_json(Json& out, const ScreenPoint& point) { to_json(out, point.point); }
void to_json(Json& out, const WindowPoint& point) { to_json(out, point.point); }

void to_json(Json& out, const Size& size) {
  out = Json::object();
  out["width"] = size.width;
  out["height"] = size.height;
}

void to_json(Json& out, const Rect& rect) {
  out = Json::object();
  out["origin"] = rect.origin;
  out["size"] = rect.size;
}

void to_json(Json& out, const CoordinateSpace& space) {
  out = std::visit(Overloaded{
                       [](const CoordinateSpace::Screen&) { return Json("screen"); },
                       [](const CoordinateSpace::Display& d) { return Json::object({{"display", d.id}}); },
                       [](const CoordinateSpace::Window& w) { return Json::object({{"window", w.id}}); },
                   },
                   space.kind);
}

}  // namespace kiv::driver_common
