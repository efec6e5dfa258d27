// Display listing.

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/helpers.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

NativeDisplayListResponse failedDisplayList(std::string message, std::string recovery_hint) {
  NativeDisplayListResponse response;
  response.captured_at = nativeNowIso8601();
  response.error_message = std::move(message);
  if (!recovery_hint.empty()) response.recovery_hint = std::move(recovery_hint);
  return response;
}

}  // namespace

// Without a desktop the listing fails with the platform's message: an empty
// list would claim that no screen is attached.
NativeDisplayListResponse list_displays() {
  auto platform = current_platform();
  if (!platform) return failedDisplayList(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));
  auto displays = platform->window_server().list_displays();
  if (!displays.ok()) return failedDisplayList(displays.error().message, displays.error().recovery_hint);

  NativeDisplayListResponse response;
  for (const auto& display : *displays) {
    response.ids.push_back(display.id);
    response.main_flags.push_back(display.main);
    response.built_in_flags.push_back(display.built_in);
    response.bounds_x_values.push_back(nativeRound(display.bounds.x));
    response.bounds_y_values.push_back(nativeRound(display.bounds.y));
    response.bounds_width_values.push_back(nativeRound(display.bounds.width));
    response.bounds_height_values.push_back(nativeRound(display.bounds.height));
    response.visible_x_values.push_back(nativeRound(display.visible_bounds.x));
    response.visible_y_values.push_back(nativeRound(display.visible_bounds.y));
    response.visible_width_values.push_back(nativeRound(display.visible_bounds.width));
    response.visible_height_values.push_back(nativeRound(display.visible_bounds.height));
    response.scale_factors.push_back(display.scale);
    response.pixel_width_values.push_back(nativeRound(display.bounds.width * display.scale));
    response.pixel_height_values.push_back(nativeRound(display.bounds.height * display.scale));
  }
  response.captured_at = nativeNowIso8601();
  return response;
}

}  // namespace kiv::driver_macos::native
