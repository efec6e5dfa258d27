#include "window_list.hpp"

#include "x11.hpp"

#include <algorithm>

#include "kiv/platform/linux_x11/app_identity.hpp"
#include "kiv/platform/process.hpp"
#include "x_properties.hpp"

namespace kiv::platform::linux_x11 {

namespace {

struct Tree {
  ::Window parent = 0;
  std::vector<::Window> children;  // bottom to top
};

std::optional<Tree> query_tree(XConnection& x, ::Window window) {
  ErrorTrap trap(x.display());
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x.display(), window, &root, &parent, &children, &count) || trap.failed()) return std::nullopt;
  Tree tree{parent, std::vector<::Window>(children, children + count)};
  if (children) XFree(children);
  return tree;
}

bool is_client(XConnection& x, ::Window window) { return has_property(x, window, "WM_STATE"); }

// Depth-first search for the window holding WM_STATE below a frame.
std::optional<::Window> find_client_below(XConnection& x, ::Window window, int depth = 0) {
  if (is_client(x, window)) return window;
  if (depth > 4) return std::nullopt;
  auto tree = query_tree(x, window);
  if (!tree) return std::nullopt;
  for (auto it = tree->children.rbegin(); it != tree->children.rend(); ++it) {
    if (auto found = find_client_below(x, *it, depth + 1)) return found;
  }
  return std::nullopt;
}

std::optional<::Window> toplevel_of(XConnection& x, ::Window window) {
  for (int depth = 0; depth < 64 && window && window != x.root(); ++depth) {
    auto tree = query_tree(x, window);
    if (!tree) return std::nullopt;
    if (tree->parent == x.root()) return window;
    window = tree->parent;
  }
  return std::nullopt;
}

std::optional<XWindowAttributes> attributes(XConnection& x, ::Window window) {
  ErrorTrap trap(x.display());
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x.display(), window, &a) || trap.failed()) return std::nullopt;
  return a;
}

bool has_atom(const std::optional<std::vector<unsigned long>>& list, ::Atom atom) {
  return list && std::find(list->begin(), list->end(), atom) != list->end();
}

// Viewable top-level clients (holding WM_STATE) that the window manager does
// not list: while a manager restarts, the new one adopts the windows one by
// one. They come after the listed ones, in the server's stacking order.
void add_unlisted_clients(XConnection& x, std::vector<ClientWindow>& out) {
  auto tree = query_tree(x, x.root());
  if (!tree) return;
  auto listed = [&](::Window top) {
    return std::any_of(out.begin(), out.end(), [&](const ClientWindow& c) { return c.toplevel == top; });
  };
  std::vector<ClientWindow> extra;
  for (auto it = tree->children.rbegin(); it != tree->children.rend(); ++it) {
    if (listed(*it)) continue;
    auto a = attributes(x, *it);
    if (!a || a->c_class != InputOutput || a->override_redirect || a->map_state != IsViewable) continue;
    if (auto client = find_client_below(x, *it)) extra.push_back({*client, *it});
  }
  out.insert(out.end(), extra.begin(), extra.end());
}

}  // namespace

std::vector<ClientWindow> stacked_clients(XConnection& x) {
  std::vector<ClientWindow> out;
  if (ewmh_check_window(x)) {
    if (auto stacking = read_longs(x, x.root(), "_NET_CLIENT_LIST_STACKING")) {
      for (auto it = stacking->rbegin(); it != stacking->rend(); ++it) {
        auto client = static_cast<::Window>(*it);
        if (auto top = toplevel_of(x, client)) out.push_back({client, *top});
      }
      add_unlisted_clients(x, out);
      return out;
    }
  }
  auto tree = query_tree(x, x.root());
  if (!tree) return out;
  for (auto it = tree->children.rbegin(); it != tree->children.rend(); ++it) {
    auto a = attributes(x, *it);
    if (!a || a->c_class != InputOutput || a->override_redirect) continue;
    if (auto client = find_client_below(x, *it)) {
      out.push_back({*client, *it});
    } else if (a->map_state == IsViewable) {
      out.push_back({*it, *it});  // no window manager: the top-level window is the client
    }
  }
  return out;
}

Adoption adoption_in_progress(XConnection& x) {
  auto tree = query_tree(x, x.root());
  if (!tree) return Adoption::none;
  std::optional<std::optional<std::vector<unsigned long>>> managed;  // _NET_CLIENT_LIST, read once when needed
  Adoption found = Adoption::none;
  for (::Window top : tree->children) {
    auto a = attributes(x, top);
    if (!a || a->c_class != InputOutput || a->override_redirect || a->map_state != IsUnmapped) continue;
    auto client = find_client_below(x, top);
    if (!client || *client == top) continue;
    auto c = attributes(x, *client);
    if (!c || c->map_state != IsUnviewable) continue;
    auto state = read_long(x, *client, "WM_STATE");
    if (!state || *state != NormalState) continue;
    if (!managed) {
      managed = ewmh_check_window(x) ? read_longs(x, x.root(), "_NET_CLIENT_LIST")
                                     : std::optional<std::vector<unsigned long>>();
    }
    if (!has_atom(*managed, *client)) return Adoption::unmanaged;
    found = Adoption::managed;
  }
  return found;
}

std::optional<ClientWindow> client_of(XConnection& x, ::Window window) {
  if (!window || window == x.root()) return std::nullopt;
  auto top = toplevel_of(x, window);
  if (!top) return std::nullopt;
  // A subwindow of a client: walk up to the nearest WM_STATE holder.
  for (::Window w = window; w && w != x.root();) {
    if (is_client(x, w)) return ClientWindow{w, *top};
    if (w == *top) break;
    auto tree = query_tree(x, w);
    if (!tree) return std::nullopt;
    w = tree->parent;
  }
  if (auto below = find_client_below(x, *top)) return ClientWindow{*below, *top};
  auto a = attributes(x, *top);
  if (!a || a->override_redirect || a->c_class != InputOutput) return std::nullopt;
  return ClientWindow{*top, *top};
}

ProcessId window_pid(XConnection& x, ::Window client) {
  if (x.extensions().xres()) {
    XResClientIdSpec client_id{client, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    ErrorTrap trap(x.display());
    if (XResQueryClientIds(x.display(), 1, &client_id, &count, &ids) == Success && !trap.failed()) {
      ProcessId pid = 0;
      for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
      XResClientIdsDestroy(count, ids);
      if (pid > 0) return pid;
    }
  }
  auto pid = read_long(x, client, "_NET_WM_PID");
  return pid && *pid > 0 && *pid <= 0x7fffffff ? static_cast<ProcessId>(*pid) : 0;
}

std::optional<WindowInfo> read_window(XConnection& x, const ClientWindow& window, Point origin) {
  auto a = attributes(x, window.client);
  if (!a) return std::nullopt;
  auto types = read_longs(x, window.client, "_NET_WM_WINDOW_TYPE");
  if (has_atom(types, x.atom("_NET_WM_WINDOW_TYPE_DESKTOP"))) return std::nullopt;

  WindowInfo info;
  info.id = window.client;
  info.owner_pid = window_pid(x, window.client);

  WindowIdentityFacts facts;
  if (auto wm_class = read_wm_class(x, window.client)) facts.wm_class_class = wm_class->second;
  facts.gtk_application_id = read_text(x, window.client, "_GTK_APPLICATION_ID");
  if (!facts.wm_class_class || facts.wm_class_class->empty()) facts.process_command_name = process_command_name(info.owner_pid);
  info.app = application_identity(facts);

  info.title = read_text(x, window.client, "_NET_WM_NAME");
  if (!info.title) info.title = read_text(x, window.client, "WM_NAME");

  int rx = 0, ry = 0;
  ::Window child = 0;
  // The client area inside any X border: the area a capture of the window shows.
  XTranslateCoordinates(x.display(), window.client, x.root(), 0, 0, &rx, &ry, &child);
  info.frame = Rect{rx - origin.x, ry - origin.y, double(a->width), double(a->height)};

  auto opacity = read_long(x, window.client, "_NET_WM_WINDOW_OPACITY");
  if (!opacity && window.toplevel != window.client) opacity = read_long(x, window.toplevel, "_NET_WM_WINDOW_OPACITY");
  if (opacity) info.alpha = double(*opacity & 0xffffffffUL) / double(0xffffffffUL);

  auto states = read_longs(x, window.client, "_NET_WM_STATE");
  if (has_atom(types, x.atom("_NET_WM_WINDOW_TYPE_DOCK"))) info.layer = kDockWindowLayer;
  else if (has_atom(states, x.atom("_NET_WM_STATE_ABOVE"))) info.layer = kFloatingWindowLayer;

  auto top = attributes(x, window.toplevel);
  info.on_screen = a->map_state == IsViewable && top && top->map_state == IsViewable;
  auto wm_state = read_long(x, window.client, "WM_STATE");
  info.minimized = has_atom(states, x.atom("_NET_WM_STATE_HIDDEN")) || (wm_state && *wm_state == IconicState);
  return info;
}

std::optional<ClientWindow> focused_client(XConnection& x) {
  if (ewmh_check_window(x)) {
    if (auto active = read_long(x, x.root(), "_NET_ACTIVE_WINDOW")) {
      if (*active == 0) return std::nullopt;
      return client_of(x, static_cast<::Window>(*active));
    }
  }
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.display(), &focus, &revert);
  if (focus == None) return std::nullopt;
  if (focus == PointerRoot) {
    // Keys go to the window under the pointer.
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(x.display(), x.root(), &root, &child, &rx, &ry, &wx, &wy, &mask) || child == None) {
      return std::nullopt;
    }
    focus = child;
  }
  return client_of(x, focus);
}

}  // namespace kiv::platform::linux_x11
