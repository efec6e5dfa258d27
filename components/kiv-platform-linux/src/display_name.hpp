#pragma once
// Which X display to use.

#include <optional>
#include <string>

namespace kiv::platform::linux_x11 {

// The explicit name when given, else $DISPLAY; none when neither is set or empty.
std::optional<std::string> resolve_display_name(const std::optional<std::string>& explicit_name);

}  // namespace kiv::platform::linux_x11
