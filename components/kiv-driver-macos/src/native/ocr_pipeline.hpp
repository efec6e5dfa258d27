#pragma once
// What both text recognition functions do once they have an image: crop,
// enlarge, recognise, pick the matching candidates and place their boxes.

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_macos/native/bridge.hpp"
#include "native/image.hpp"

namespace kiv::driver_macos::native {

struct OcrEntry {
  std::string text;
  double confidence = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

struct OcrOutcome {
  std::string normalized_query;
  std::int64_t crop_x = 0;  // origin of the crop applied; 0 without one
  std::int64_t crop_y = 0;
  double scale_factor = 1.0;
  std::vector<OcrEntry> entries;  // in the recogniser's order
};

struct OcrFailure {
  std::string message;
  std::string recovery_hint;
};

// Everything after the image source, for either request form.
kiv::base::Result<OcrOutcome, OcrFailure> recognizeOcrImage(NativeImage source, const NativeOcrTextRequest& request);
kiv::base::Result<OcrOutcome, OcrFailure> recognizeOcrImage(NativeImage source, const NativeOcrRgbaRequest& request);

}  // namespace kiv::driver_macos::native
