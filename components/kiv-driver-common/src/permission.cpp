#include "kiv/driver_common/permission.hpp"

#include <array>

namespace kiv::driver_common {

using kiv::base::Json;

std::string_view status_name(PermissionStatus status) {
  static constexpr std::array<std::string_view, 3> kNames = {"granted", "missing", "unknown"};
  return kNames.at(static_cast<std::size_t>(status));
}

void to_json(Json& out, PermissionStatus status) { out = std::string(status_name(status)); }

void to_json(Json& out, const PermissionProbe& probe) {
  out = Json::object();
  out["screen_recording"] = probe.screen_recording;
  out["screen_capture_kit"] = probe.screen_capture_kit;
  out["accessibility"] = probe.accessibility;
  out["automation_to_system_events"] = probe.automation_to_system_events;
}

}  // namespace kiv::driver_common
