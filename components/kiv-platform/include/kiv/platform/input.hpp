#pragma once
// Synthetic pointer and keyboard input, posted to the whole desktop or to one window.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/platform/error.hpp"
#include "kiv/platform/geometry.hpp"
#include "kiv/platform/key_codes.hpp"
#include "kiv/platform/workspace.hpp"

namespace kiv::platform {

enum class MouseButton { left, right, middle };

// Points are global coordinates when posted to the desktop, and relative to
// the window's top-left corner when posted to a window.
struct PointerMove {
  Point at;
  friend bool operator==(const PointerMove&, const PointerMove&) = default;
};
struct ButtonDown {
  MouseButton button = MouseButton::left;
  Point at;
  int click_state = 1;  // 1 for a single click, 2 for the second of a double click, ...
  friend bool operator==(const ButtonDown&, const ButtonDown&) = default;
};
struct ButtonUp {
  MouseButton button = MouseButton::left;
  Point at;
  int click_state = 1;
  friend bool operator==(const ButtonUp&, const ButtonUp&) = default;
};
// A wheel turn in pixels: positive vertical scrolls up (towards the top of
// the content), positive horizontal scrolls left. See `wheel_presses`.
struct Wheel {
  Point at;
  std::int32_t vertical = 0;
  std::int32_t horizontal = 0;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};
struct KeyDown {
  KeyCode key = 0;
  ModifierFlags flags;
  friend bool operator==(const KeyDown&, const KeyDown&) = default;
};
struct KeyUp {
  KeyCode key = 0;
  ModifierFlags flags;
  friend bool operator==(const KeyUp&, const KeyUp&) = default;
};
// Types one user-perceived character (UTF-8), whatever the keyboard layout.
struct TypeCharacter {
  std::string text;
  friend bool operator==(const TypeCharacter&, const TypeCharacter&) = default;
};
// Waits between two events, counted from when the events before it were
// sent (a leading pause from the start of the post); earlier events are
// delivered before the wait ends.
struct Pause {
  std::chrono::milliseconds duration{0};
  friend bool operator==(const Pause&, const Pause&) = default;
};

using InputEvent = std::variant<PointerMove, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp, TypeCharacter, Pause>;

struct WindowTarget {
  ProcessId pid = 0;
  WindowId window = 0;
  friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

// Scroll rule: one wheel press per started 40 pixels (a delta of 1 to 40
// pixels is one press, 41 to 80 two), at most 100 presses per axis and
// event; a zero delta posts nothing on that axis, and a wheel event with
// both deltas zero posts nothing at all (not even the pointer move).
// On X11 the presses are buttons 4 (up), 5 (down), 6 (left), 7 (right).
inline constexpr std::int32_t kPixelsPerWheelPress = 40;
inline constexpr std::int32_t kMaxWheelPressesPerAxis = 100;
constexpr std::int32_t wheel_presses(std::int32_t pixels) {
  std::int64_t magnitude = pixels < 0 ? -static_cast<std::int64_t>(pixels) : pixels;
  std::int64_t presses = (magnitude + kPixelsPerWheelPress - 1) / kPixelsPerWheelPress;
  return static_cast<std::int32_t>(presses > kMaxWheelPressesPerAxis ? kMaxWheelPressesPerAxis : presses);
}

// How the failure of a hold begins when the wait for the keyboard was given
// up on a holder that kept its turn too long.
inline constexpr std::string_view kKeyboardWaitGivenUp = "gave up waiting for the keyboard";
// How it begins when the waiter was sent to the end of the line by those
// behind it (it was seen stopped too long): its call types nothing.
inline constexpr std::string_view kKeyboardPlaceLost = "this process lost its place in line for the keyboard";
// How the failure of a holder begins when its turn went to another typist.
inline constexpr std::string_view kKeyboardTurnLost = "this process lost the keyboard's turn";

class InputEvents {
 public:
  virtual ~InputEvents() = default;

  virtual Result<Point> pointer_location() = 0;

  // Posts the events in order into the desktop's input stream, as if they
  // came from the devices (focus and pointer follow). Every event is checked
  // before the first is posted: a key or character that cannot be expressed
  // fails the call with nothing posted.
  virtual Status post(std::span<const InputEvent> events) = 0;

  // Delivers the events to one window only, marked as synthetic, without
  // moving the pointer or the focus. Same all-or-nothing check as `post`.
  virtual Status post_to_window(WindowTarget target, std::span<const InputEvent> events) = 0;

  // Undoes what typing changed to express characters (keys borrowed from
  // the keyboard mapping), once clients have had time to read the events
  // that needed it; waits for that. Called when a caller's typing ends.
  virtual void settle_keyboard() {}

  // Holds the desktop's keyboard for the calling thread until
  // `release_keyboard`, so that its posts of keys and text go out in one
  // turn, none of another typist's between them. Typists (threads of this
  // process, and other processes on the same desktop) get their turns in
  // the order they asked, each waiting for as long as those before it
  // need, within limits: a holder stopped too long loses its turn, and one
  // that keeps it too long is given up on (the failure begins with
  // kKeyboardWaitGivenUp and names it), and a waiter stopped too long loses
  // its place (kKeyboardPlaceLost). A hold fails too when the desktop
  // fails, a signal interrupts the wait or the calling thread's call is
  // cancelled (kiv/base/call_scope.hpp). Holds of one thread nest. Posts
  // outside a hold take a turn of their own.
  virtual Status hold_keyboard() { return ok(); }
  virtual void release_keyboard() {}
  // The characters of TypeCharacter events the desktop has taken in the
  // calling thread's hold so far, failed posts included; 0 outside a hold.
  virtual std::size_t typed_in_hold() const { return 0; }
  // Characters after those that may or may not have reached the window
  // typed into (0 or 1): the desktop cannot tell where their keys went.
  virtual std::size_t unsure_in_hold() const { return 0; }
};

}  // namespace kiv::platform
