#include "x_properties.hpp"

#include "x11.hpp"

#include <algorithm>
#include <cstdlib>

namespace kiv::platform::linux_x11 {

namespace {

struct PropertyData {
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~PropertyData() {
    if (data) XFree(data);
  }
};

bool get_property(XConnection& x, ::Window window, ::Atom property, ::Atom type, PropertyData& out) {
  ErrorTrap trap(x.display());
  unsigned long after = 0;
  int status = XGetWindowProperty(x.display(), window, property, 0, 1 << 24, False, type, &out.type, &out.format,
                                  &out.count, &after, &out.data);
  return status == Success && !trap.failed() && out.data != nullptr && out.type != None;
}

}  // namespace

std::optional<std::vector<unsigned long>> read_longs(XConnection& x, ::Window window, const char* property) {
  PropertyData p;
  if (!get_property(x, window, x.atom(property), AnyPropertyType, p) || p.format != 32) return std::nullopt;
  // Format 32 items arrive as longs whatever the width of long.
  auto* items = reinterpret_cast<unsigned long*>(p.data);
  return std::vector<unsigned long>(items, items + p.count);
}

std::optional<unsigned long> read_long(XConnection& x, ::Window window, const char* property) {
  auto items = read_longs(x, window, property);
  if (!items || items->empty()) return std::nullopt;
  return items->front();
}

std::vector<std::optional<std::vector<unsigned long>>> read_longs_at_once(XConnection& x, ::Window window,
                                                                         std::initializer_list<const char*> properties) {
  x.intern(properties);
  xcb_connection_t* c = XGetXCBConnection(x.display());
  std::vector<xcb_get_property_cookie_t> cookies;
  for (const char* property : properties) {
    cookies.push_back(xcb_get_property(c, 0, static_cast<xcb_window_t>(window), static_cast<xcb_atom_t>(x.atom(property)),
                                       XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24));
  }
  std::vector<std::optional<std::vector<unsigned long>>> out;
  for (const auto& cookie : cookies) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
    std::free(error);
    if (!reply || reply->format != 32 || reply->type == XCB_NONE) {
      out.emplace_back();
    } else {
      const auto* items = static_cast<const std::int32_t*>(xcb_get_property_value(reply));
      const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
      // Widened as Xlib widens them: with the sign of the 32-bit item.
      std::vector<unsigned long> longs;
      for (std::size_t i = 0; i < count; ++i) longs.push_back(static_cast<unsigned long>(long{items[i]}));
      out.emplace_back(std::move(longs));
    }
    std::free(reply);
  }
  if (xcb_connection_has_error(c)) x.mark_lost();  // Xlib does not see its XCB side fail
  return out;
}

std::optional<std::string> read_text(XConnection& x, ::Window window, const char* property) {
  PropertyData p;
  if (!get_property(x, window, x.atom(property), AnyPropertyType, p) || p.format != 8) return std::nullopt;
  if (p.type == x.atom("UTF8_STRING")) return std::string(reinterpret_cast<char*>(p.data), p.count);
  XTextProperty text{p.data, p.type, p.format, p.count};
  char** list = nullptr;
  int n = 0;
  if (Xutf8TextPropertyToTextList(x.display(), &text, &list, &n) < Success || n < 1 || !list) {
    if (list) XFreeStringList(list);
    return std::string(reinterpret_cast<char*>(p.data), p.count);
  }
  std::string out = list[0];
  XFreeStringList(list);
  return out;
}

std::optional<std::pair<std::string, std::string>> read_wm_class(XConnection& x, ::Window window) {
  PropertyData p;
  if (!get_property(x, window, XA_WM_CLASS, XA_STRING, p) || p.format != 8) return std::nullopt;
  std::string raw(reinterpret_cast<char*>(p.data), p.count);
  auto nul = raw.find('\0');
  std::string instance = raw.substr(0, nul);
  std::string klass;
  if (nul != std::string::npos) {
    klass = raw.substr(nul + 1);
    if (auto end = klass.find('\0'); end != std::string::npos) klass.resize(end);
  }
  return std::make_pair(instance, klass);
}

bool has_property(XConnection& x, ::Window window, const char* property) {
  PropertyData p;
  return get_property(x, window, x.atom(property), AnyPropertyType, p);
}

std::optional<::Window> ewmh_check_window(XConnection& x) {
  auto check = read_long(x, x.root(), "_NET_SUPPORTING_WM_CHECK");
  if (!check || *check == 0) return std::nullopt;
  auto self = read_long(x, static_cast<::Window>(*check), "_NET_SUPPORTING_WM_CHECK");
  if (!self || *self != *check) return std::nullopt;  // stale property of a window manager that left
  return static_cast<::Window>(*check);
}

bool ewmh_supports(XConnection& x, const char* hint) {
  if (!ewmh_check_window(x)) return false;
  auto supported = read_longs(x, x.root(), "_NET_SUPPORTED");
  if (!supported) return false;
  return std::find(supported->begin(), supported->end(), x.atom(hint)) != supported->end();
}

void send_root_message(XConnection& x, ::Window window, const char* message, long d0, long d1, long d2, long d3,
                       long d4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = x.atom(message);
  event.xclient.format = 32;
  event.xclient.data.l[0] = d0;
  event.xclient.data.l[1] = d1;
  event.xclient.data.l[2] = d2;
  event.xclient.data.l[3] = d3;
  event.xclient.data.l[4] = d4;
  XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace kiv::platform::linux_x11
