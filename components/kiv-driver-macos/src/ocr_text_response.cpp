// The native text recognition call: request in, decoded rows out.

#include <cmath>
#include <limits>
#include <utility>

#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/vision_api.hpp"

namespace kiv::driver_macos::native::ocr {

namespace {

constexpr const char* kOperation = "find_ocr_text";

}  // namespace

OcrTextFinder bridge_ocr_text_finder() {
  return [](const NativeOcrRgbaRequest& request) { return kiv::driver_macos::bridge::find_ocr_text_rgba(request); };
}

kiv::base::Result<NativeOcrTextCapture, std::string> decode_ocr_text_response(NativeOcrTextResponse response) {
  if (response.error_message) {
    return kiv::base::err(
        error::native_driver_error(kOperation, std::move(response.error_message), std::move(response.recovery_hint))
            .to_string());
  }
  const std::size_t rows = response.match_indices.size();
  if (response.texts.size() != rows || response.confidences.size() != rows || response.x_values.size() != rows ||
      response.y_values.size() != rows || response.width_values.size() != rows ||
      response.height_values.size() != rows) {
    return kiv::base::err("native OCR text response had mismatched OCR match vector lengths");
  }
  NativeOcrTextCapture decoded;
  decoded.matches.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::int64_t index = response.match_indices[i];
    if (index < 0) {
      return kiv::base::err("native OCR text response had invalid match index " + std::to_string(index) +
                            ": out of range integral type conversion attempted");
    }
    decoded.matches.push_back(types::OcrTextMatch{std::move(response.texts[i]), static_cast<std::uint64_t>(index),
                                                  response.confidences[i], response.x_values[i],
                                                  response.y_values[i], response.width_values[i],
                                                  response.height_values[i]});
  }
  decoded.recognized_at = std::move(response.recognized_at);
  decoded.image_path = std::move(response.image_path);
  decoded.image_width = response.image_width;
  decoded.image_height = response.image_height;
  decoded.query = std::move(response.query);
  decoded.exact = response.exact;
  decoded.case_sensitive = response.case_sensitive;
  decoded.normalized_query = std::move(response.normalized_query);
  decoded.crop_enabled = response.crop_enabled;
  decoded.crop_x = response.crop_x;
  decoded.crop_y = response.crop_y;
  decoded.crop_width = response.crop_width;
  decoded.crop_height = response.crop_height;
  decoded.ocr_scale_factor = response.ocr_scale_factor;
  return decoded;
}

kiv::base::Result<NativeOcrTextCapture, std::string> find_text_in_rgba(
    std::vector<std::uint8_t> rgba, std::uint32_t image_width, std::uint32_t image_height, std::string query,
    bool exact, bool case_sensitive, std::uint32_t max_observations, std::vector<std::string> custom_words,
    std::optional<std::vector<std::string>> recognition_languages, std::optional<PixelCrop> crop,
    const OcrTextFinder& finder) {
  NativeOcrRgbaRequest request;
  request.image_width = image_width;
  request.image_height = image_height;
  request.rgba_bytes = std::move(rgba);
  request.query = std::move(query);
  request.exact = exact;
  request.case_sensitive = case_sensitive;
  request.max_observations = max_observations;
  request.custom_words = std::move(custom_words);
  if (recognition_languages) request.recognition_languages = std::move(*recognition_languages);
  request.crop_enabled = crop.has_value();
  if (crop) {
    request.crop_x = (*crop)[0];
    request.crop_y = (*crop)[1];
    request.crop_width = (*crop)[2];
    request.crop_height = (*crop)[3];
  }
  return decode_ocr_text_response(finder(request));
}

std::int64_t crop_pixels(double fraction, std::uint32_t extent) {
  const double pixels = std::round(fraction * static_cast<double>(extent));
  if (std::isnan(pixels)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (pixels >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (pixels <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(pixels);
}

}  // namespace kiv::driver_macos::native::ocr
