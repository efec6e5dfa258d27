#include "keyboard_line.hpp"

#include <chrono>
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
  if (line == made) {
    XSetCloseDownMode(d, RetainPermanent);
  } else {
    XDestroyWindow(d, made);
    if (!line && cause) {
      *cause = std::string("the line made was gone from the root window property ") + kKeyboardLineProperty +
               " when looked for";
    }
  }
  XSync(d, False);
  return line;
}

}  // namespace kiv::platform::linux_x11
