// Text recognition in an image file or in RGBA bytes.

#include "native/failure_forms.hpp"
#include "native/helpers.hpp"
#include "native/image.hpp"
#include "native/ocr_pipeline.hpp"

namespace kiv::driver_macos::native {

namespace {

// What every response of either form echoes from its request: the query as
// requested, its flags and the crop, at scale factor 1.0 and without entries.
template <typename Request>
NativeOcrTextResponse echoedResponse(const Request& request) {
  NativeOcrTextResponse response;
  response.recognized_at = nativeNowIso8601();
  response.query = request.query;
  response.exact = request.exact;
  response.case_sensitive = request.case_sensitive;
  response.crop_enabled = request.crop_enabled;
  response.crop_x = request.crop_x;
  response.crop_y = request.crop_y;
  response.crop_width = request.crop_width;
  response.crop_height = request.crop_height;
  response.ocr_scale_factor = 1.0;
  return response;
}

template <typename Request>
NativeOcrTextResponse failedResponse(const Request& request, std::string message, std::string recovery_hint) {
  NativeOcrTextResponse response = echoedResponse(request);
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

template <typename Request>
NativeOcrTextResponse recognizedResponse(const Request& request, OcrOutcome outcome) {
  NativeOcrTextResponse response = echoedResponse(request);
  response.query = nativeSanitize(request.query);
  response.normalized_query = std::move(outcome.normalized_query);
  response.crop_x = outcome.crop_x;
  response.crop_y = outcome.crop_y;
  response.ocr_scale_factor = outcome.scale_factor;
  for (std::size_t i = 0; i < outcome.entries.size(); ++i) {
    OcrEntry& entry = outcome.entries[i];
    response.match_indices.push_back(static_cast<std::int64_t>(i));
    response.texts.push_back(std::move(entry.text));
    response.confidences.push_back(entry.confidence);
    response.x_values.push_back(entry.x);
    response.y_values.push_back(entry.y);
    response.width_values.push_back(entry.width);
    response.height_values.push_back(entry.height);
  }
  return response;
}

constexpr const char* kMemoryImagePath = "memory://rgba";

}  // namespace

NativeOcrTextResponse emptyOcrTextResponse(const NativeOcrTextRequest& request, std::string message,
                                           std::string recovery_hint) {
  NativeOcrTextResponse response = failedResponse(request, std::move(message), std::move(recovery_hint));
  response.image_path = request.image_path;
  return response;
}

NativeOcrTextResponse emptyOcrTextRgbaResponse(const NativeOcrRgbaRequest& request, std::string message,
                                               std::string recovery_hint) {
  NativeOcrTextResponse response = failedResponse(request, std::move(message), std::move(recovery_hint));
  response.image_path = kMemoryImagePath;
  response.image_width = request.image_width;
  response.image_height = request.image_height;
  return response;
}

NativeOcrTextResponse find_ocr_text(NativeOcrTextRequest request) {
  auto image = loadImage(request.image_path);
  if (!image) {
    if (auto size = oversizedImage(request.image_path)) {
      return emptyOcrTextResponse(request,
                                  "image for OCR at " + request.image_path + " is too large: " + *size +
                                      " pixels, above the limit of 64 megapixels",
                                  "recognize text in a smaller image or region");
    }
    return emptyOcrTextResponse(request, "could not load image for OCR at " + request.image_path,
                                "verify the image artifact path exists and is readable");
  }
  const std::int64_t width = image->width;
  const std::int64_t height = image->height;
  auto outcome = recognizeOcrImage(std::move(*image), request);
  if (!outcome) return emptyOcrTextResponse(request, outcome.error().message, outcome.error().recovery_hint);
  NativeOcrTextResponse response = recognizedResponse(request, std::move(*outcome));
  response.image_path = request.image_path;
  response.image_width = width;
  response.image_height = height;
  return response;
}

NativeOcrTextResponse find_ocr_text_rgba(NativeOcrRgbaRequest request) {
  // The image takes the bytes over; a request they do not fit keeps them.
  auto image = nativeImageFromRgbaBytes(request.image_width, request.image_height, std::move(request.rgba_bytes));
  if (!image) {
    return emptyOcrTextRgbaResponse(request, "could not build image for OCR from RGBA bytes",
                                    "verify RGBA byte length matches image_width * image_height * 4");
  }
  auto outcome = recognizeOcrImage(std::move(*image), request);
  if (!outcome) return emptyOcrTextRgbaResponse(request, outcome.error().message, outcome.error().recovery_hint);
  NativeOcrTextResponse response = recognizedResponse(request, std::move(*outcome));
  response.image_path = kMemoryImagePath;
  response.image_width = request.image_width;
  response.image_height = request.image_height;
  return response;
}

}  // namespace kiv::driver_macos::native
