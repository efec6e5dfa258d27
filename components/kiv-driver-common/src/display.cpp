#include "kiv/driver_common/display.hpp"

#include "kiv/driver_common/json_forms.hpp"

namespace kiv::driver_common {

using kiv::base::Json;

void to_json(Json& out, const Display& display) {
  out = Json::object();
  out["id"] = display.id;
  out["name"] = optional_json(display.name);
  out["frame"] = display.frame;
  out["coordinate_space"] = display.coordinate_space;
  out["scale_factor"] = display.scale_factor;
  out["is_primary"] = display.is_primary;
  out["is_builtin"] = optional_json(display.is_builtin);
}

void to_json(Json& out, const ObservedDisplays& displays) {
  Json list = Json::array();
  for (const Display& display : displays.displays) list.push_back(display);
  out = Json::object();
  out["displays"] = std::move(list);
}

}  // namespace kiv::driver_common
