#pragma once
// The records the routed Runner's input, overlay and desktop-service calls
// answer with, beyond the driver, overlay and media records themselves.

#include "kiv/driver_common/accessibility.hpp"
#include "kiv/driver_common/application.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_common/mouse.hpp"
#include "kiv/driver_common/permission.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"
#include "kiv/media_macos/media.hpp"

namespace kiv::network {

// The completion of a mouse motion: where the pointer ended and what the
// delivery did.
struct RoutedMouseMotion {
  kiv::driver_common::ScreenPoint point;
  kiv::driver_common::InputActionResult action;
};

}  // namespace kiv::network
