#pragma once
// Posting input: XTest for the whole desktop, XSendEvent for one window.

#include <chrono>
#include <span>

#include "keyboard_map.hpp"
#include "kiv/platform/input.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// What a typist has typed in its hold of the keyboard, across its posts.
struct TypingProgress {
  // Characters of TypeCharacter events whose keys the server has handled
  // (for one window: received).
  std::size_t typed = 0;
  // Characters after those whose keys may or may not have reached the
  // window typed into (0 or 1): the last ones went where it cannot be told.
  std::size_t unsure = 0;
  // The window the hold's characters go into: the focus the first one met.
  unsigned long target = 0;
  // The time the process had spent stopped when the server last answered
  // for a character, or when the hold began.
  std::chrono::milliseconds stopped_at_answer{0};
};

// Wheel buttons: 4 up, 5 down, 6 left, 7 right.
Status post_global(XConnection& x, KeyboardMap& keys, std::span<const InputEvent> events, Point origin,
                   TypingProgress& progress);
Status post_to_window(XConnection& x, KeyboardMap& keys, ::Window window, std::span<const InputEvent> events,
                      TypingProgress& progress);
Result<Point> pointer_location(XConnection& x, Point origin);
// Whether the events press keys or type characters.
bool uses_keyboard(std::span<const InputEvent> events);

}  // namespace kiv::platform::linux_x11
