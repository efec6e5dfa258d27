#pragma once
// Which X display to use, and whether its server answers at all.

#include <chrono>
#include <optional>
#include <string>

namespace kiv::platform::linux_x11 {

// The explicit name when given, else $DISPLAY; none when neither is set or empty.
std::optional<std::string> resolve_display_name(const std::optional<std::string>& explicit_name);

enum class ServerProbe { answered, silent, unreachable, unknown };

// The probe's socket, closed when this goes away.
class ServerProbeConnection {
 public:
  ServerProbeConnection() = default;
  ~ServerProbeConnection();
  ServerProbeConnection(const ServerProbeConnection&) = delete;
  ServerProbeConnection& operator=(const ServerProbeConnection&) = delete;
  void hold(int fd);

 private:
  int fd_ = -1;
};

// Opens a connection of our own to the display's socket, sends a connection
// set-up and waits up to `timeout` for the first byte of any answer. Names
// this cannot parse give `unknown` (leave it to Xlib).
ServerProbe probe_server(const std::string& display_name, std::chrono::milliseconds timeout,
                         ServerProbeConnection& connection);

}  // namespace kiv::platform::linux_x11
