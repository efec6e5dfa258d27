#pragma once
// The teach-click watch on X11: the Ready panel, then the next press seen
// through XInput 2 raw events.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kiv/platform/click_watch.hpp"

namespace kiv::platform::linux_x11 {

// `display_name` none: $DISPLAY. `connect_timeout` bounds opening each connection.
std::unique_ptr<ClickWatch> make_x_click_watch(std::optional<std::string> display_name,
                                               std::chrono::milliseconds connect_timeout);

}  // namespace kiv::platform::linux_x11
