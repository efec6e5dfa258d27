// Pointer events: clicks, moves and the pointer location.

#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeActionResponse click_point(double, double, std::int32_t, std::int64_t, std::uint64_t) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("click_point");
}

NativeActionResponse move_point(double, double, std::int32_t) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("move_point");
}

NativeActionResponse click_window_point(std::int64_t, std::int64_t, double, double, double, double, std::int32_t,
                                        std::int64_t, std::uint64_t, std::int32_t) {
  // PLACEHOLDER until written on the platform layer.
  return notAvailableAction("click_window_point");
}

NativeMouseLocationResponse current_mouse_location() {
  // PLACEHOLDER until written on the platform layer.
  NativeMouseLocationResponse response;
  response.error_message = notAvailableMessage("current_mouse_location");
  response.recovery_hint = notAvailableRecovery("current_mouse_location");
  return response;
}

}  // namespace kiv::driver_macos::native
