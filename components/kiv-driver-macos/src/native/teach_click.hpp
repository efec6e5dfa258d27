#pragma once
// The parts of teach-click capture that turn an observed press into the answer.

#include <chrono>
#include <cstdint>
#include <optional>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/platform/click_watch.hpp"

namespace kiv::driver_macos::native {

// Milliseconds since 1970, truncated toward zero.
std::int64_t currentUnixMs(std::chrono::system_clock::time_point at);
// The down event type of an X button: 1 left, 3 right, every other one "other".
int mouseDownTypeForXButton(int x_button);
// Success for a press, the time-out failure for none.
NativeTeachClickResponse teachClickFromPress(const std::optional<kiv::platform::ObservedPress>& press);

}  // namespace kiv::driver_macos::native
