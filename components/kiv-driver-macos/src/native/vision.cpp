// Text recognition: not provided by this build yet.

#include "native/failure_forms.hpp"
#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeOcrTextResponse emptyOcrTextResponse(const NativeOcrTextRequest& request, std::string message,
                                           std::string recovery_hint) {
  NativeOcrTextResponse response;
  response.recognized_at = nativeNowIso8601();
  response.image_path = request.image_path;
  response.query = request.query;
  response.exact = request.exact;
  response.case_sensitive = request.case_sensitive;
  response.crop_enabled = request.crop_enabled;
  response.crop_x = request.crop_x;
  response.crop_y = request.crop_y;
  response.crop_width = request.crop_width;
  response.crop_height = request.crop_height;
  response.ocr_scale_factor = 1.0;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeOcrTextResponse emptyOcrTextRgbaResponse(const NativeOcrRgbaRequest& request, std::string message,
                                               std::string recovery_hint) {
  NativeOcrTextResponse response;
  response.recognized_at = nativeNowIso8601();
  response.image_path = "memory://rgba";
  response.image_width = request.image_width;
  response.image_height = request.image_height;
  response.query = request.query;
  response.exact = request.exact;
  response.case_sensitive = request.case_sensitive;
  response.crop_enabled = request.crop_enabled;
  response.crop_x = request.crop_x;
  response.crop_y = request.crop_y;
  response.crop_width = request.crop_width;
  response.crop_height = request.crop_height;
  response.ocr_scale_factor = 1.0;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeOcrTextResponse find_ocr_text(NativeOcrTextRequest request) {
  return emptyOcrTextResponse(request, notAvailableMessage("find_ocr_text"), notAvailableRecovery("find_ocr_text"));
}

NativeOcrTextResponse find_ocr_text_rgba(NativeOcrRgbaRequest request) {
  return emptyOcrTextRgbaResponse(request, notAvailableMessage("find_ocr_text_rgba"),
                                  notAvailableRecovery("find_ocr_text_rgba"));
}

}  // namespace kiv::driver_macos::native
