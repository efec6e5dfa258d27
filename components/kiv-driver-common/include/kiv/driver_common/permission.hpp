#pragma once
// The state of the permissions the driver needs.

#include <cstdint>
#include <string_view>

#include "kiv/base/json.hpp"

namespace kiv::driver_common {

enum class PermissionStatus : std::uint8_t { Granted, Missing, Unknown };

// "granted", "missing", "unknown"
std::string_view status_name(PermissionStatus status);

struct PermissionProbe {
  PermissionStatus screen_recording = PermissionStatus::Unknown;
  PermissionStatus screen_capture_kit = PermissionStatus::Unknown;  // window screenshots
  PermissionStatus accessibility = PermissionStatus::Unknown;       // the tree and posting events
  PermissionStatus automation_to_system_events = PermissionStatus::Unknown;
  friend bool operator==(const PermissionProbe&, const PermissionProbe&) = default;
};

void to_json(kiv::base::Json& out, PermissionStatus status);
// The four statuses in declaration order.
void to_json(kiv::base::Json& out, const PermissionProbe& probe);

}  // namespace kiv::driver_common
