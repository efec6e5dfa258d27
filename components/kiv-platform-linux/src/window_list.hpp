#pragma once
// Client windows: which X windows count as application windows, their
// stacking order and what each one reports.

#include "x11.hpp"

#include <optional>
#include <vector>

#include "kiv/platform/window_server.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

struct ClientWindow {
  ::Window client = 0;    // the application's window (holds WM_STATE under a window manager)
  ::Window toplevel = 0;  // its ancestor among the root's children (the frame under a window manager)
};

// Client windows front to back: _NET_CLIENT_LIST_STACKING under an EWMH
// window manager, else the root's children (their WM_STATE descendants when
// a window manager reparents), mapped or not.
std::vector<ClientWindow> stacked_clients(XConnection& x);

// Client windows that are mapped inside a top-level frame that is not: a
// window manager is adopting them (it maps the frame next), or keeps them so.
enum class Adoption {
  none,
  managed,    // every such window is named in the manager's client list
  unmanaged,  // one is not: most likely in the middle of being adopted
};
Adoption adoption_in_progress(XConnection& x);

// The client window a window belongs to (itself, a frame's client, or the
// client containing a subwindow); none for the root and unmanaged windows.
std::optional<ClientWindow> client_of(XConnection& x, ::Window window);

// Process id by X-Resource, else _NET_WM_PID; 0 when unknown.
ProcessId window_pid(XConnection& x, ::Window client);

// What the window server says about one client window; none when the window
// has gone or is a desktop element.
std::optional<WindowInfo> read_window(XConnection& x, const ClientWindow& window, Point origin);

// The client window holding the focus: the active window under EWMH, else
// the focus window, or the window under the pointer when focus follows it.
std::optional<ClientWindow> focused_client(XConnection& x);

}  // namespace kiv::platform::linux_x11
