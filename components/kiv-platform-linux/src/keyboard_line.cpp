#include "keyboard_line.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "x11.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// The most listed windows read: a longer listing is replaced when a line is made.
constexpr long kMostListed = 64;

// Whether `window` stands and is marked as a line (an id the server handed
// on to another client is not).
bool is_line(XConnection& x, unsigned long window) {
  ErrorTrap trap(x.display());
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(x.display(), window, x.atom(kKeyboardLineProperty), 0, 1, False,
                                      AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return read == Success && !trap.failed() && type != None;
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// A root window's child that marks a kept line: the line itself, or its
// maker's second window naming it.
struct KeptWindow {
  unsigned long window = None;
  unsigned long line = None;
};

// The root window's children that mark a kept line and take no input of
// their own (InputOnly): two round trips, however many children.
std::vector<KeptWindow> kept_windows(XConnection& x) {
  Display* d = x.display();
  xcb_connection_t* c = XGetXCBConnection(d);
  const xcb_atom_t kept_mark = static_cast<xcb_atom_t>(x.atom(kKeptLineProperty));
  const xcb_atom_t name_mark = static_cast<xcb_atom_t>(x.atom(kLineClientProperty));
  XFlush(d);
  std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(x.root())), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> marks;
  marks.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    marks.emplace_back(xcb_get_property(c, 0, children[i], kept_mark, XCB_ATOM_ANY, 0, 0),
                       xcb_get_property(c, 0, children[i], name_mark, XCB_ATOM_WINDOW, 0, 1));
  }
  std::vector<KeptWindow> candidates;
  for (int i = 0; i < count; ++i) {
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> kept(xcb_get_property_reply(c, marks[i].first, &error));
    std::free(error);
    error = nullptr;
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> named(xcb_get_property_reply(c, marks[i].second, &error));
    std::free(error);
    if (kept && kept->type != XCB_NONE) {
      candidates.push_back({children[i], children[i]});
    } else if (named && named->type == XCB_ATOM_WINDOW && named->format == 32 &&
               xcb_get_property_value_length(named.get()) == 4) {
      candidates.push_back({children[i], *static_cast<const std::uint32_t*>(xcb_get_property_value(named.get()))});
    } else if (named && named->type != XCB_NONE) {
      candidates.push_back({children[i], None});  // names no line: its client is ended
    }
  }
  std::vector<xcb_get_window_attributes_cookie_t> kinds;
  kinds.reserve(candidates.size());
  for (const KeptWindow& kept : candidates) kinds.push_back(xcb_get_window_attributes(c, kept.window));
  std::vector<KeptWindow> out;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> got(
        xcb_get_window_attributes_reply(c, kinds[i], &error));
    std::free(error);
    if (got && got->_class == XCB_WINDOW_CLASS_INPUT_ONLY) out.push_back(candidates[i]);
  }
  if (xcb_connection_has_error(c)) x.mark_lost();
  return out;
}

}  // namespace

LineListing listed_lines(XConnection& x) {
  LineListing listing;
  ::Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.display(), x.root(), x.atom(kKeyboardLineProperty), 0, kMostListed, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success) {
    if (type != None && (type != XA_WINDOW || format != 32 || after > 0)) listing.readable = false;
    if (data && type == XA_WINDOW && format == 32) {
      auto* items = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items out as longs
      for (unsigned long i = 0; i < count; ++i) listing.lines.push_back(items[i] & 0xffffffffUL);
    }
  }
  if (data) XFree(data);
  return listing;
}

unsigned long find_keyboard_line(XConnection& x) {
  for (unsigned long window : listed_lines(x).lines) {
    if (is_line(x, window)) return window;
  }
  return None;
}

void take_down_unlisted_lines(XConnection& x) {
  const std::vector<KeptWindow> kept = kept_windows(x);
  if (kept.empty() || !x.alive()) return;
  // Read after the marks: a line is listed before it is marked kept, so one
  // unlisted now was unlisted by someone since.
  const LineListing listing = listed_lines(x);
  ErrorTrap trap(x.display());  // a line may go meanwhile
  for (const KeptWindow& mark : kept) {
    const bool listed = std::find(listing.lines.begin(), listing.lines.end(), mark.line) != listing.lines.end();
    // A line destroyed by another client leaves its client kept: the
    // second window names it. The line's id stays that client's while the
    // client is kept, so no other window can stand in for it.
    if (!listed || (mark.line != mark.window && !is_line(x, mark.line))) {
      // Destroying the window alone would leave its client kept, with
      // nothing left to name it by.
      XKillClient(x.display(), mark.window);
    }
  }
  trap.sync();
}

Result<unsigned long> keyboard_line(XConnection& x, const std::function<void()>& before_making, std::string* cause) {
  const LineListing listing = listed_lines(x);
  for (unsigned long window : listing.lines) {
    if (is_line(x, window)) return window;
  }
  if (before_making) before_making();
  // Made on a connection of its own that then closes: the line outlives
  // this process, whose waiters' entries go with their own connections.
  auto maker = XConnection::open(x.name(), std::chrono::seconds(10));
  if (!maker.ok() && maker.error().kind == ErrorKind::out_of_memory) return kiv::base::err(std::move(maker).error());
  if (!maker.ok() && maker.error().kind == ErrorKind::unavailable) {
    // Refused (a server full of clients says so at once): waiting would not help.
    return kiv::base::err(Error{ErrorKind::unavailable,
                                "cannot stand in line for the keyboard on X display " + x.name() +
                                    ": the X server refused this process a second connection (" +
                                    maker.error().message + ")",
                                "the X server may serve as many clients as it can: end some, then retry"});
  }
  if (!maker.ok()) {
    if (cause) *cause = "no second connection could be opened for the line: " + maker.error().message;
    return None;
  }
  Display* d = (*maker)->display();
  XSetWindowAttributes attributes{};
  const ::Window made =
      XCreateWindow(d, (*maker)->root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
  const ::Atom mark = (*maker)->atom(kKeyboardLineProperty);
  const unsigned long one = 1;
  XChangeProperty(d, made, mark, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&one), 1);
  // Appending is one request: makers at once each add theirs, none lost. A
  // value another client left that cannot be appended to or read whole is
  // replaced (makers at once then agree by the lines' own looks later).
  XChangeProperty(d, (*maker)->root(), mark, XA_WINDOW, 32, listing.readable ? PropModeAppend : PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&made), 1);
  XSync(d, False);
  const unsigned long line = find_keyboard_line(x);
  const bool kept = line == made;
  if (kept) {
    XChangeProperty(d, made, (*maker)->atom(kKeptLineProperty), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&one), 1);
    // The second window outlives the line if another client destroys it.
    const ::Window name =
        XCreateWindow(d, (*maker)->root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    XChangeProperty(d, name, (*maker)->atom(kLineClientProperty), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&made), 1);
    XSetCloseDownMode(d, RetainPermanent);
  } else {
    XDestroyWindow(d, made);
    if (!line && cause) {
      *cause = std::string("the line made was gone from the root window property ") + kKeyboardLineProperty +
               " when looked for";
    }
  }
  XSync(d, False);
  (*maker).reset();
  // The lines it replaced, if any, with their clients.
  if (kept) take_down_unlisted_lines(x);
  return line;
}

}  // namespace kiv::platform::linux_x11
