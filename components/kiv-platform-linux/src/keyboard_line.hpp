#pragma once
// The display's one line of keyboard waiters: a window of its own, kept by
// the server after its maker's connection closes, found by the root window
// property that lists such windows (first one still there wins). A kept
// line that is no longer listed, or no longer stands, is taken down with
// its client, so the server keeps at most one such client whatever others
// write there or destroy.

#include <functional>
#include <string>
#include <vector>

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// The root window property listing line windows (WINDOW items, appended);
// each line window also carries it, as its mark.
inline constexpr const char* kKeyboardLineProperty = "_KIV_KEYBOARD_LINE";
// Marks a line window whose maker's client the server keeps (set once it
// was listed and found to be the line, just before its maker closes).
inline constexpr const char* kKeptLineProperty = "_KIV_KEYBOARD_LINE_KEPT";
// On a second window of that client, set with the mark: the line (WINDOW).
// It names the client once another client has destroyed the line.
inline constexpr const char* kLineClientProperty = "_KIV_KEYBOARD_LINE_CLIENT";

// What the root window's listing holds.
struct LineListing {
  std::vector<unsigned long> lines;  // in the order they were listed
  // False when another client left a value that cannot be appended to or
  // read whole (another type or format, or too long): it is replaced.
  bool readable = true;
};
LineListing listed_lines(XConnection& x);

// The first listed line window that still stands; None when there is none.
unsigned long find_keyboard_line(XConnection& x);

// Ends the kept client of every kept line the root window no longer lists
// or that no longer stands (its waiters then find or make the listed one).
void take_down_unlisted_lines(XConnection& x);

// The line, made when there is none yet. Two processes making one at once
// agree on the first listed; the one that is not kept is destroyed. None
// when no line could be had, `cause` then saying why, or the failure when
// that was for lack of memory. `before_making` runs once it is known that
// one must be made. A server that refuses the second connection the line
// is made on fails it at once.
Result<unsigned long> keyboard_line(XConnection& x, const std::function<void()>& before_making = {},
                                    std::string* cause = nullptr);

}  // namespace kiv::platform::linux_x11
