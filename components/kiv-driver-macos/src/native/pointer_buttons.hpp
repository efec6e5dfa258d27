#pragma once
// Button codes of the bridge, the mouse buttons they stand for, and the
// event types that carry them (the numbering of the system's event model).

#include <cstdint>
#include <optional>

#include "kiv/platform/input.hpp"

namespace kiv::driver_macos::native {

namespace mouse_event_type {
inline constexpr int left_down = 1, left_up = 2, right_down = 3, right_up = 4, moved = 5;
inline constexpr int other_down = 25, other_up = 26;
}  // namespace mouse_event_type

// 1 right, 2 middle, anything else left.
kiv::platform::MouseButton mouseButton(std::int32_t button_code);
// 0 left, 1 right, 2 middle: the number events carry.
int mouseButtonNumber(kiv::platform::MouseButton button);
int mouseDownType(kiv::platform::MouseButton button);
int mouseUpType(kiv::platform::MouseButton button);
// 1 for a right-button down, 2 for an other-button down, 0 for every other type.
std::int32_t buttonCode(int event_type);

enum class WindowClickStrategyCode : std::int32_t { chromiumCompatible = 0, pidTargeted = 1 };
std::optional<WindowClickStrategyCode> windowClickStrategy(std::int32_t raw);

}  // namespace kiv::driver_macos::native
