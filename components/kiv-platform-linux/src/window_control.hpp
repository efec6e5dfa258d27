#pragma once
// Activation and window changes, through the window manager when one runs.

#include "kiv/platform/window_server.hpp"
#include "window_list.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// EWMH _NET_ACTIVE_WINDOW when the window manager supports it, else map,
// raise and XSetInputFocus.
Status activate(XConnection& x, const ClientWindow& window);
Status raise(XConnection& x, const ClientWindow& window);
Status move_to(XConnection& x, const ClientWindow& window, Point root_top_left);
Status resize_to(XConnection& x, const ClientWindow& window, Size size);
Status set_minimized(XConnection& x, const ClientWindow& window, bool minimized);
ZoomSupport zoom_support(XConnection& x, const ClientWindow& window);
Status toggle_zoom(XConnection& x, const ClientWindow& window);

}  // namespace kiv::platform::linux_x11
