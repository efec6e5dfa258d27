#pragma once
// Waiting after bringing an application to the front.

#include "kiv/base/duration.hpp"

namespace kiv::driver_macos {

// The longest settle a caller can ask for; longer requests wait this long.
inline constexpr kiv::base::Duration kMaxSettle = kiv::base::Duration::from_secs(60);

void sleep_settle(kiv::base::Duration settle);

}  // namespace kiv::driver_macos
