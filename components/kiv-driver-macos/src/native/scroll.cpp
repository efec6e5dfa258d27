// Scrolling.

#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeActionResponse scroll_point(double, double, double, double) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("scroll_point");
}

NativeActionResponse scroll_window_point(std::int64_t, std::int64_t, double, double, double, double, double, double) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("scroll_window_point");
}

}  // namespace kiv::driver_macos::native
