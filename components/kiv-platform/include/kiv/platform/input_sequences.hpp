#pragma once
// Event lists for the usual gestures, ready for `InputEvents::post`.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/platform/input.hpp"

namespace kiv::platform {

// Time the desktop gets to notice the pointer's arrival before a click.
inline constexpr std::chrono::milliseconds kSettleAfterMove{15};

// Moves to `at`, waits kSettleAfterMove, then clicks max(count, 1) times
// (click states 1, 2, ...), waiting `interval` between clicks but not after
// the last; finally moves to `restore_to` when given.
std::vector<InputEvent> click_events(Point at, MouseButton button, std::int64_t count,
                                     std::chrono::milliseconds interval, std::optional<Point> restore_to);

// One key combination: every key goes down in the given order, then up in
// reverse order. A modifier key adds its flag before its own down event and
// removes it before its own up event; every event carries the flags current
// when it is made. Example: [command, v] gives down command {command},
// down v {command}, up v {command}, up command {}.
std::vector<InputEvent> key_combination_events(std::span<const KeyCode> keys);

// Text to type is checked whole before the first key goes down: a control
// character without a key (C0 other than tab, line feed, carriage return,
// backspace and escape; DEL; C1) fails it with "text holds a control
// character that cannot be typed (U+0001)"; invalid UTF-8 with "text is not
// valid UTF-8". "\r\n" is one line break, typed as one Return.
Status check_typed_text(std::string_view text);
bool has_key_for_control(char32_t code_point);

}  // namespace kiv::platform
