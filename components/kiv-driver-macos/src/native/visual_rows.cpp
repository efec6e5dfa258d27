// Visual row detection.

#include "native/failure_forms.hpp"
#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeVisualRowsResponse emptyVisualRowsResponse(const NativeVisualRowsRequest& request, std::string message,
                                                 std::string recovery_hint) {
  NativeVisualRowsResponse response;
  response.detected_at = nativeNowIso8601();
  response.image_path = request.image_path;
  response.crop_enabled = request.crop_enabled;
  response.crop_x = request.crop_x;
  response.crop_y = request.crop_y;
  response.crop_width = request.crop_width;
  response.crop_height = request.crop_height;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeVisualRowsResponse find_visual_rows(NativeVisualRowsRequest request) {
  // PLACEHOLDER until written on the platform layer.
  return emptyVisualRowsResponse(request, notAvailableMessage("find_visual_rows"),
                                 notAvailableRecovery("find_visual_rows"));
}

}  // namespace kiv::driver_macos::native
