#pragma once
// The entry points of the overlay subsystem. Both block until the overlay's
// lifecycle is done.

#include "kiv/base/result.hpp"
#include "kiv/driver_overlay/error.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"

namespace kiv::driver_overlay {

// The text of the Unavailable failure while no renderer is built in.
inline constexpr const char* kRendererNotBuilt = "the overlay renderer is not built yet";

// Reads and applies the theme, then draws. `overlay` is not changed.
kiv::base::Status<OverlayError> show(const kiv::driver_overlay_common::Overlay& overlay,
                                     const kiv::driver_overlay_common::ShowOptions& options);
// Hides every overlay window of the calling thread.
kiv::base::Status<OverlayError> remove();

}  // namespace kiv::driver_overlay
