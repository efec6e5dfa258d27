#include "kiv/driver_common/window.hpp"

#include "kiv/driver_common/json_forms.hpp"

namespace kiv::driver_common {

using kiv::base::Json;

void to_json(Json& out, const WindowRef& reference) { out = Json::object({{"id", reference.id}}); }

void to_json(Json& out, const Window& window) {
  out = Json::object();
  out["reference"] = window.reference;
  out["title"] = optional_json(window.title);
  out["app_name"] = optional_json(window.app_name);
  out["app_bundle_id"] = optional_json(window.app_bundle_id);
  out["process_id"] = optional_json(window.process_id);
  out["frame"] = window.frame;
  out["coordinate_space"] = window.coordinate_space;
  out["is_main"] = window.is_main;
  out["is_visible"] = window.is_visible;
}

}  // namespace kiv::driver_common
