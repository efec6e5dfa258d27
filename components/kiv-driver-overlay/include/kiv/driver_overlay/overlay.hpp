#pragma once
// The entry points of the overlay subsystem. Both block until the overlay's
// lifecycle is done.

#include <functional>

#include "kiv/base/result.hpp"
#include "kiv/driver_overlay/error.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"

namespace kiv::driver_overlay {

// Answers true once the caller's invocation was cancelled; empty: never.
using CancelCheck = std::function<bool()>;

// Reads and applies the theme, then draws. `overlay` is not changed. Fails
// Unavailable when the overlay module cannot be loaded or the desktop cannot
// be reached; a cancellation stops the show at the next frame and removes
// the overlay.
kiv::base::Status<OverlayError> show(const kiv::driver_overlay_common::Overlay& overlay,
                                     const kiv::driver_overlay_common::ShowOptions& options,
                                     const CancelCheck& cancelled = {});
// Hides every overlay window of the calling thread.
kiv::base::Status<OverlayError> remove();

}  // namespace kiv::driver_overlay
