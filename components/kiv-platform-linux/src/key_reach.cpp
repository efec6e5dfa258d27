#include "key_reach.hpp"

#include <thread>

#include "kiv/base/call_scope.hpp"
#include "x11.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// How often a wait for the focus looks.
constexpr auto kFocusLook = std::chrono::milliseconds(10);

}  // namespace

KeyReach key_reach(unsigned long focus, unsigned long root, unsigned long pointer_child) {
  if (focus == None) return KeyReach::nowhere;
  if (focus != PointerRoot && focus != root) return KeyReach::window;
  return pointer_child == None ? KeyReach::nowhere : KeyReach::under_pointer;
}

bool shows_on_screen(XConnection& x, unsigned long window) {
  Display* d = x.display();
  ErrorTrap trap(d);
  XWindowAttributes attributes{};
  ::Window child = None;
  int left = 0, top = 0;
  if (!XGetWindowAttributes(d, window, &attributes) ||
      !XTranslateCoordinates(d, window, x.root(), 0, 0, &left, &top, &child) || !trap.sync()) {
    return true;
  }
  const int width = DisplayWidth(d, DefaultScreen(d));
  const int height = DisplayHeight(d, DefaultScreen(d));
  return attributes.map_state == IsViewable && left < width && top < height && left + attributes.width > 0 &&
         top + attributes.height > 0;
}

KeyReach key_reach_now(XConnection& x) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(x.display(), &focus, &revert);
  ::Window root = None, child = None;
  if (focus == PointerRoot || focus == x.root()) {
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(x.display(), x.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
  }
  if (!x.alive()) return KeyReach::nowhere;
  const KeyReach reach = key_reach(focus, x.root(), child);
  if (reach == KeyReach::window && !shows_on_screen(x, focus)) return KeyReach::nowhere;
  return reach;
}

bool wait_for_key_reach(XConnection& x, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (key_reach_now(x) == KeyReach::window) return true;
    if (!x.alive() || kiv::base::call_cancelled() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kFocusLook);
  }
}

}  // namespace kiv::platform::linux_x11
