#pragma once
// The overlay window service the native controllers draw through. The
// program installs its factory at start-up; the service is made on the
// first overlay shown and lives until the process ends.

#include <string>
#include <vector>

#include "kiv/platform/overlay_windows.hpp"

namespace kiv::driver_overlay_macos {

// Before the first overlay; later calls change nothing once the service exists.
void install_overlay_windows_factory(kiv::platform::OverlayWindowsFactory factory);

// Where the overlay module is looked for; the program's own places unless
// a test chose others before the first overlay.
std::vector<std::string> overlay_module_candidates();
void set_overlay_module_candidates_for_testing(std::vector<std::string> candidates);

}  // namespace kiv::driver_overlay_macos
