#include "x_event_wait.hpp"

#include <poll.h>

#include <algorithm>

namespace kiv::platform::linux_x11 {

bool wait_for_x_events(XConnection& x, std::chrono::steady_clock::time_point deadline,
                       std::chrono::milliseconds slice) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  // Rounded up, so the last wait reaches the deadline instead of spinning short of it.
  auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(left), slice);
  pollfd fd{ConnectionNumber(x.display()), POLLIN, 0};
  ::poll(&fd, 1, static_cast<int>(wait.count()));
  return true;
}

}  // namespace kiv::platform::linux_x11
