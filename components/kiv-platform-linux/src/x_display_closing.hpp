#pragma once
// Closing a display whose server has gone.

struct _XDisplay;

namespace kiv::platform::linux_x11 {

// Marks `display` as closing, so that XCloseDisplay sends none of its
// closing requests: on a connection the server dropped, Xlib would only
// print a complaint on standard error for each of them.
void skip_closing_requests(_XDisplay* display);

}  // namespace kiv::platform::linux_x11
