#pragma once
// Why a local X server turned a connection away: it answers, but refuses
// whoever holds no cookie it accepts.

#include <string>

namespace kiv::platform::linux_x11 {

// Whether the server of `display_name` (":N", "unix:N", with an optional
// ".S") listens on this machine and refuses a connection that brings no
// credential. False when nothing answers there, when it admits anyone, or
// when the name is not a local display.
bool x_server_refuses_strangers(const std::string& display_name);

}  // namespace kiv::platform::linux_x11
