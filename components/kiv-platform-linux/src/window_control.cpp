#include "window_control.hpp"

#include "x11.hpp"

#include <algorithm>
#include <cmath>

#include "x_properties.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// EWMH source indication: a pager or other direct user action, which
// window managers honour without focus-stealing prevention.
constexpr long kSourcePager = 2;
constexpr long kStateToggle = 2;

Status finish(ErrorTrap& trap, const ClientWindow& window, const char* what) {
  if (trap.sync()) return ok();
  return fail(ErrorKind::failed, std::string("could not ") + what + " window " + std::to_string(window.client) + ": " +
                                     trap.describe());
}

// A window on another workspace is shown by going to that workspace first,
// as a pager does: managers leave such an activation request alone or
// answer it with an attention hint only. Windows on every workspace carry
// 0xFFFFFFFF.
void go_to_workspace_of(XConnection& x, const ClientWindow& window) {
  auto desktop = read_long(x, window.client, "_NET_WM_DESKTOP");
  auto current = read_long(x, x.root(), "_NET_CURRENT_DESKTOP");
  if (!desktop || !current || *desktop == 0xFFFFFFFFUL || *desktop == *current) return;
  if (!ewmh_supports(x, "_NET_CURRENT_DESKTOP")) return;
  send_root_message(x, x.root(), "_NET_CURRENT_DESKTOP", static_cast<long>(*desktop), CurrentTime);
}

}  // namespace

Status activate(XConnection& x, const ClientWindow& window) {
  ErrorTrap trap(x.display());
  if (ewmh_supports(x, "_NET_ACTIVE_WINDOW")) {
    go_to_workspace_of(x, window);
    send_root_message(x, window.client, "_NET_ACTIVE_WINDOW", kSourcePager, CurrentTime, 0);
  } else {
    XMapRaised(x.display(), window.toplevel);
    XSync(x.display(), False);
    XSetInputFocus(x.display(), window.client, RevertToParent, CurrentTime);
  }
  return finish(trap, window, "activate");
}

Status raise(XConnection& x, const ClientWindow& window) {
  ErrorTrap trap(x.display());
  if (ewmh_supports(x, "_NET_RESTACK_WINDOW")) {
    send_root_message(x, window.client, "_NET_RESTACK_WINDOW", kSourcePager, None, Above);
  } else {
    XRaiseWindow(x.display(), window.toplevel);
  }
  return finish(trap, window, "raise");
}

Status move_to(XConnection& x, const ClientWindow& window, Point root_top_left) {
  ErrorTrap trap(x.display());
  int px = static_cast<int>(std::lround(root_top_left.x)), py = static_cast<int>(std::lround(root_top_left.y));
  if (window.toplevel != window.client && ewmh_supports(x, "_NET_MOVERESIZE_WINDOW")) {
    // North-west gravity places the frame; offset it by the frame's left
    // and top edges so that the client area lands on the point.
    auto extents = read_longs(x, window.client, "_NET_FRAME_EXTENTS");
    long left = extents && extents->size() == 4 ? long((*extents)[0]) : 0;
    long top = extents && extents->size() == 4 ? long((*extents)[2]) : 0;
    long flags = NorthWestGravity | (1L << 8) | (1L << 9) | (kSourcePager << 12);
    send_root_message(x, window.client, "_NET_MOVERESIZE_WINDOW", flags, px - left, py - top, 0, 0);
  } else {
    XMoveWindow(x.display(), window.client, px, py);
  }
  return finish(trap, window, "move");
}

Status resize_to(XConnection& x, const ClientWindow& window, Size size) {
  if (size.width < 1 || size.height < 1) return fail(ErrorKind::invalid_argument, "window size must be positive");
  ErrorTrap trap(x.display());
  XResizeWindow(x.display(), window.client, static_cast<unsigned>(std::lround(size.width)),
                static_cast<unsigned>(std::lround(size.height)));
  return finish(trap, window, "resize");
}

Status set_minimized(XConnection& x, const ClientWindow& window, bool minimized) {
  ErrorTrap trap(x.display());
  bool managed = ewmh_check_window(x).has_value();
  if (minimized) {
    if (managed) XIconifyWindow(x.display(), window.client, x.screen());
    else XUnmapWindow(x.display(), window.toplevel);
  } else if (managed && ewmh_supports(x, "_NET_ACTIVE_WINDOW")) {
    send_root_message(x, window.client, "_NET_ACTIVE_WINDOW", kSourcePager, CurrentTime, 0);
  } else {
    XMapWindow(x.display(), window.client);
  }
  return finish(trap, window, minimized ? "minimise" : "restore");
}

ZoomSupport zoom_support(XConnection& x, const ClientWindow& window) {
  if (!ewmh_supports(x, "_NET_WM_STATE_MAXIMIZED_VERT") || !ewmh_supports(x, "_NET_WM_STATE_MAXIMIZED_HORZ")) {
    return ZoomSupport::unsupported;
  }
  if (auto allowed = read_longs(x, window.client, "_NET_WM_ALLOWED_ACTIONS")) {
    bool can = std::find(allowed->begin(), allowed->end(), x.atom("_NET_WM_ACTION_MAXIMIZE_HORZ")) != allowed->end();
    return can ? ZoomSupport::supported : ZoomSupport::unsupported;
  }
  return ZoomSupport::supported;
}

Status toggle_zoom(XConnection& x, const ClientWindow& window) {
  if (zoom_support(x, window) == ZoomSupport::unsupported) {
    return fail(ErrorKind::unsupported, "the window manager cannot maximise window " + std::to_string(window.client));
  }
  ErrorTrap trap(x.display());
  send_root_message(x, window.client, "_NET_WM_STATE", kStateToggle,
                    static_cast<long>(x.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                    static_cast<long>(x.atom("_NET_WM_STATE_MAXIMIZED_HORZ")), kSourcePager);
  return finish(trap, window, "zoom");
}

}  // namespace kiv::platform::linux_x11
