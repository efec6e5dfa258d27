#pragma once
// Text recognition in a captured image: the request built from the capture's
// pixels, the decoded native answer, and every box projected from capture
// pixels into logical screen points.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/geometry.hpp"
#include "kiv/driver_common/vision/ocr.hpp"
#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::types {

// One decoded native row, in image pixels.
struct OcrTextMatch {
  std::string text;
  std::uint64_t index = 0;  // the native observation's position
  double confidence = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const OcrTextMatch&, const OcrTextMatch&) = default;
};

}  // namespace kiv::driver_macos::types

namespace kiv::driver_macos::native::ocr {

// The decoded response: its scalar fields and its rows.
struct NativeOcrTextCapture {
  std::string recognized_at;
  std::string image_path;
  std::int64_t image_width = 0;
  std::int64_t image_height = 0;
  std::string query;
  bool exact = false;
  bool case_sensitive = false;
  std::string normalized_query;
  bool crop_enabled = false;
  std::int64_t crop_x = 0;
  std::int64_t crop_y = 0;
  std::int64_t crop_width = 0;
  std::int64_t crop_height = 0;
  double ocr_scale_factor = 1.0;
  std::vector<types::OcrTextMatch> matches;
  friend bool operator==(const NativeOcrTextCapture&, const NativeOcrTextCapture&) = default;
};

// x, y, width, height in image pixels.
using PixelCrop = std::array<std::int64_t, 4>;

// The native recognition call; the default is the bridge.
using OcrTextFinder = std::function<NativeOcrTextResponse(const NativeOcrRgbaRequest&)>;
OcrTextFinder bridge_ocr_text_finder();

// The decoded rows, or the failure text: the rendered native failure of
// find_ocr_text, mismatched column lengths, or a negative match index.
kiv::base::Result<NativeOcrTextCapture, std::string> decode_ocr_text_response(NativeOcrTextResponse response);

// Moves the bytes and texts into one request (crop_enabled when a crop is
// given), calls `finder` and decodes its answer.
kiv::base::Result<NativeOcrTextCapture, std::string> find_text_in_rgba(
    std::vector<std::uint8_t> rgba, std::uint32_t image_width, std::uint32_t image_height, std::string query,
    bool exact, bool case_sensitive, std::uint32_t max_observations, std::vector<std::string> custom_words,
    std::optional<std::vector<std::string>> recognition_languages, std::optional<PixelCrop> crop,
    const OcrTextFinder& finder = bridge_ocr_text_finder());

// A fraction of an image's width or height in whole pixels: rounded half
// away from zero, saturated to 64 bits, NaN as 0.
std::int64_t crop_pixels(double fraction, std::uint32_t extent);

}  // namespace kiv::driver_macos::native::ocr

namespace kiv::driver_macos {

template <typename T>
using VisionResult = kiv::base::Result<T, kiv::driver_common::DriverError>;

class VisionApi {
 public:
  VisionApi();
  explicit VisionApi(native::ocr::OcrTextFinder finder);

  // Every recognised line of `region` (fractions of the image: x, y, width,
  // height; the whole image is 0, 0, 1, 1), boxes in logical points through
  // the capture's bounds. Failures are Backend errors.
  VisionResult<kiv::driver_common::TextRecognition> recognize_text_in_capture_with_options(
      const kiv::driver_common::Capture& capture, const kiv::driver_common::Rect& region,
      kiv::driver_common::TextRecognitionOptions options) const;

  // The recognised lines that contain `query`, in the order find_contains
  // gives them.
  VisionResult<kiv::driver_common::OcrMatches> find_text_in_capture_with_options(
      const kiv::driver_common::Capture& capture, std::string_view query, const kiv::driver_common::Rect& region,
      kiv::driver_common::TextRecognitionOptions options) const;

  VisionResult<kiv::driver_common::OcrMatches> find_text_in_capture(const kiv::driver_common::Capture& capture,
                                                                    std::string_view query,
                                                                    const kiv::driver_common::Rect& region) const;

  // The whole image as a region.
  static kiv::driver_common::Rect whole_image();

 private:
  native::ocr::OcrTextFinder finder_;
};

}  // namespace kiv::driver_macos
