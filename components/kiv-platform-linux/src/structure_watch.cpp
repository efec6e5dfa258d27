#include "structure_watch.hpp"

#include <poll.h>

#include <algorithm>

namespace kiv::platform::linux_x11 {

StructureWatch::StructureWatch(XConnection& x) : x_(x) {
  if (!x_.alive()) return;
  XWindowAttributes a{};
  ErrorTrap trap(x_.display());
  if (!XGetWindowAttributes(x_.display(), x_.root(), &a) || trap.failed()) return;
  previous_mask_ = a.your_event_mask;
  // Someone on this connection reads these events already: leave them alone.
  if (previous_mask_ & SubstructureNotifyMask) return;
  XSelectInput(x_.display(), x_.root(), previous_mask_ | SubstructureNotifyMask);
  watching_ = true;
}

StructureWatch::~StructureWatch() {
  if (!watching_ || !x_.alive()) return;
  XSelectInput(x_.display(), x_.root(), previous_mask_);
  XSync(x_.display(), False);
  XEvent event;
  while (x_.alive() && XCheckWindowEvent(x_.display(), x_.root(), SubstructureNotifyMask, &event)) {
  }
}

bool StructureWatch::moved() {
  if (!watching_ || !x_.alive()) return false;
  bool moved = false;
  XEvent event;
  while (x_.alive() && XCheckWindowEvent(x_.display(), x_.root(), SubstructureNotifyMask, &event)) {
    switch (event.type) {
      case MapNotify:
        moved = moved || !event.xmap.override_redirect;
        break;
      case UnmapNotify:
      case ReparentNotify:
      case DestroyNotify:
        moved = true;
        break;
      default:
        break;
    }
  }
  return moved;
}

bool StructureWatch::wait_still(std::chrono::milliseconds still, Clock::time_point deadline) {
  bool any = false;
  auto quiet_until = Clock::now() + still;
  for (;;) {
    if (moved()) {
      any = true;
      quiet_until = Clock::now() + still;
    }
    const auto end = std::min(quiet_until, deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || !watching_ || !x_.alive()) return any;
    pollfd p{ConnectionNumber(x_.display()), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

}  // namespace kiv::platform::linux_x11
