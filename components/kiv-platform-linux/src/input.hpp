#pragma once
// Posting input: XTest for the whole desktop, XSendEvent for one window.

#include <span>

#include "keyboard_map.hpp"
#include "kiv/platform/input.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// Wheel buttons: 4 up, 5 down, 6 left, 7 right. The characters of the
// TypeCharacter events that went out are added to `typed`.
Status post_global(XConnection& x, KeyboardMap& keys, std::span<const InputEvent> events, Point origin,
                   std::size_t& typed);
Status post_to_window(XConnection& x, KeyboardMap& keys, ::Window window, std::span<const InputEvent> events,
                      std::size_t& typed);
Result<Point> pointer_location(XConnection& x, Point origin);
// Whether the events press keys or type characters.
bool uses_keyboard(std::span<const InputEvent> events);

}  // namespace kiv::platform::linux_x11
