#pragma once
// Accessibility on AT-SPI2, spoken over D-Bus. Applications are the desktop's
// (X windows and their owners) joined with those registered on the
// accessibility bus by process id.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "atspi_options.hpp"
#include "kiv/platform/accessibility.hpp"
#include "kiv/platform/geometry.hpp"

namespace kiv::platform::linux_x11 {

// What the accessibility service needs from the rest of the desktop.
struct AtspiDesktop {
  std::function<Result<std::vector<RunningApplication>>()> running_applications;
  std::function<Result<std::optional<RunningApplication>>()> frontmost_application;
  // Where the desktop space starts in screen coordinates (the primary monitor's origin).
  std::function<Result<Point>()> desktop_origin;
};

std::unique_ptr<Accessibility> make_atspi_accessibility(AtspiBusOptions options, AtspiDesktop desktop);

}  // namespace kiv::platform::linux_x11
