#pragma once
// A window the desktop will not post to because its program would never see
// the events (it reads input through another channel than core X events).

#include <optional>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/platform/error.hpp"

namespace kiv::driver_macos::native {

// The desktop's own text and hint for such a refusal; nothing for any other
// failure, which keeps the caller's fixed text.
std::optional<NativeActionResponse> unreachableWindowFailure(const kiv::platform::Status& posted);

// A window that is gone, or that the named process does not own, named as
// not found with the hint to list the windows again, rather than blamed on
// permissions; nothing for any other failure.
std::optional<NativeActionResponse> vanishedWindowFailure(const kiv::platform::Status& posted);

// A desktop that cannot take input now (no display, a server that does not
// answer or was lost, no XTEST, no memory), named with its own text and
// hint rather than blamed on permissions; nothing for any other failure.
std::optional<NativeActionResponse> unreachableDesktopFailure(const kiv::platform::Error& error);

}  // namespace kiv::driver_macos::native
