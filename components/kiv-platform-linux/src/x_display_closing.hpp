#pragma once
// Closing a display whose server has gone.

struct _XDisplay;

namespace kiv::platform::linux_x11 {

// Closes `display` without its closing requests: on a connection that
// broke, Xlib would only print a complaint on standard error for each of
// them. The extensions' own close hooks still run first: X libraries keep a
// record per display, keyed by its address, that would otherwise outlive
// it, and a display opened later at the same address would read that
// record (an extension seen missing on the broken connection would stay
// missing on the new one).
void close_without_requests(_XDisplay* display);

}  // namespace kiv::platform::linux_x11
