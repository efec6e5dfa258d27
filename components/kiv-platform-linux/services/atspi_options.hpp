#pragma once
// Where the accessibility bus is and how long a call on it may take.

#include <chrono>
#include <optional>
#include <string>

namespace kiv::platform::linux_x11 {

struct AtspiBusOptions {
  // The accessibility bus itself; none: $AT_SPI_BUS_ADDRESS, else ask the session bus.
  std::optional<std::string> bus_address;
  // Where to ask for the accessibility bus; none: $DBUS_SESSION_BUS_ADDRESS.
  std::optional<std::string> session_bus_address;
  std::chrono::milliseconds call_timeout{2000};
};

}  // namespace kiv::platform::linux_x11
