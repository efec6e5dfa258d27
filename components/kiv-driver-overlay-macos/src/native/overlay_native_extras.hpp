#pragma once
// What the native side of the overlay bridge offers besides the bridge's
// functions: a cancellation check (a closure) and the reason overlays
// cannot be drawn cannot cross a C ABI.

#include <functional>
#include <optional>
#include <string>

#include "kiv_driver_overlay_macos/kiv_driver_overlay_macos.h"

namespace kiv::driver_overlay_macos::native {

// Why overlays cannot be drawn in this process now, or none.
std::optional<std::string> overlay_unavailable();

// The calling thread's cancellation check, read at every frame of
// `controller`'s animations and by the pump; empty: never cancelled.
void set_overlay_cancellation(NativeOverlayControllerObject* controller, std::function<bool()> cancelled);

}  // namespace kiv::driver_overlay_macos::native
