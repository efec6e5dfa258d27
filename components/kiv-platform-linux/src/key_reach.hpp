#pragma once
// Where keys sent now go. X drops them while the focus is None; while it
// follows the pointer (PointerRoot, or the root window itself, as while a
// window manager starts over) they go to whatever lies under the pointer,
// a frame as well, and nowhere when that is the root alone. A window
// manager may also park the focus on a window of its own off the screen
// (openbox, as it starts over). So keys count as arrived only while a
// window on the screen has the focus.

#include <chrono>

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

enum class KeyReach {
  window,         // the focused window
  nowhere,        // dropped: no focus, or the pointer over the root alone
  under_pointer,  // whatever lies under the pointer: unknown
};

// How long keys that found no window focused wait for one before failing.
inline constexpr auto kFocusWait = std::chrono::seconds(2);

// With the focus `focus` and `pointer_child`, the root's child under the
// pointer (None for none), as the server reports them.
KeyReach key_reach(unsigned long focus, unsigned long root, unsigned long pointer_child);

// Whether `window` is viewable with some of it on the screen; true when
// that cannot be read (it went meanwhile).
bool shows_on_screen(XConnection& x, unsigned long window);

// Asks the server.
KeyReach key_reach_now(XConnection& x);

// Waits up to `limit` for a window to have the focus: false when none had
// it by then, or the call was cancelled, or the connection broke.
bool wait_for_key_reach(XConnection& x, std::chrono::milliseconds limit);

}  // namespace kiv::platform::linux_x11
