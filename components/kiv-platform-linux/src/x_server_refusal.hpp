#pragma once
// Why a local X server turned a connection away: it answers, but refuses
// whoever holds no cookie it accepts, or serves as many clients as it can.

#include <string>

namespace kiv::platform::linux_x11 {

enum class ServerRefusal {
  none,        // nothing answers, it admits anyone, or the display is not local
  credential,  // it wants a cookie
  full,        // it serves its maximum number of clients
};

// Why the server of `display_name` (":N", "unix:N", with an optional ".S"),
// listening on this machine, refuses a connection that brings no credential.
ServerRefusal x_server_refusal(const std::string& display_name);

}  // namespace kiv::platform::linux_x11
