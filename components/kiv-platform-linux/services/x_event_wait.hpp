#pragma once
// Waiting for X events until a deadline, in slices short enough for the
// caller to notice a lost server.

#include <chrono>

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// Waits until events arrive, `slice` passes or `deadline` comes, whichever is
// first; false when the deadline had already come (nothing was waited for).
bool wait_for_x_events(XConnection& x, std::chrono::steady_clock::time_point deadline,
                       std::chrono::milliseconds slice);

}  // namespace kiv::platform::linux_x11
