// XInput2.h declares functions returning Xlib's `Status`, which x11.hpp
// undefines: it has to come first, and x11.hpp right after it.
#include <X11/extensions/XInput2.h>

#include "x11.hpp"

#include "press_watch.hpp"

#include "displays.hpp"

namespace kiv::platform::linux_x11 {

namespace {

constexpr const char* kNeedsXInput2 = "start the X server with the XInputExtension and retry";

class EventData {
 public:
  EventData(Display* display, XGenericEventCookie* cookie)
      : display_(display), cookie_(cookie), held_(XGetEventData(display, cookie)) {}
  ~EventData() {
    if (held_) XFreeEventData(display_, cookie_);
  }
  EventData(const EventData&) = delete;
  EventData& operator=(const EventData&) = delete;
  bool held() const { return held_; }

 private:
  Display* display_;
  XGenericEventCookie* cookie_;
  bool held_;
};

bool is_wheel(int button) { return button >= 4 && button <= 7; }

}  // namespace

Result<std::unique_ptr<RawPressWatch>> RawPressWatch::start(XConnection& x) {
  Display* display = x.display();
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error)) {
    return fail(ErrorKind::unsupported, "the X server offers no XInput extension", kNeedsXInput2);
  }
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) {
    return fail(ErrorKind::unsupported, "the X server offers no XInput 2", kNeedsXInput2);
  }
  std::unique_ptr<RawPressWatch> watch(new RawPressWatch(x, opcode));
  // Raw events carry the device's button; the pointer mapping makes it the one applications see.
  watch->mapped_ = XGetPointerMapping(display, watch->mapping_.data(), static_cast<int>(watch->mapping_.size()));

  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawButtonPress);
  XIEventMask mask{XIAllDevices, static_cast<int>(bits.size()), bits.data()};
  ErrorTrap trap(display);
  XISelectEvents(display, x.root(), &mask, 1);
  if (!trap.sync()) return fail(ErrorKind::unsupported, "cannot watch button presses: " + trap.describe(), kNeedsXInput2);
  return watch;
}

std::optional<ObservedPress> RawPressWatch::press_of(XEvent& event) {
  Display* display = x_.display();
  XGenericEventCookie* cookie = &event.xcookie;
  if (cookie->type != GenericEvent || cookie->extension != opcode_) return std::nullopt;
  EventData data(display, cookie);
  if (!data.held() || cookie->evtype != XI_RawButtonPress) return std::nullopt;
  int button = static_cast<XIRawEvent*>(cookie->data)->detail;
  if (button >= 1 && button <= mapped_) button = mapping_[static_cast<std::size_t>(button - 1)];
  if (is_wheel(button)) return std::nullopt;

  auto seen_at = std::chrono::system_clock::now();
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int state = 0;
  XQueryPointer(display, x_.root(), &root, &child, &root_x, &root_y, &win_x, &win_y, &state);
  Point origin = desktop_origin(x_);
  return ObservedPress{Point{root_x - origin.x, root_y - origin.y}, button, seen_at};
}

}  // namespace kiv::platform::linux_x11
