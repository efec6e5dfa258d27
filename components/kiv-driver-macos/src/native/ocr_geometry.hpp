#pragma once
// From the recogniser's normalised boxes to pixels of the whole image.

#include <cstdint>

#include "kiv/platform/text_recognition.hpp"

namespace kiv::driver_macos::native {

struct OcrPixelBox {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool operator==(const OcrPixelBox&) const = default;
};

// The box in pixels of a recognised image of `width` x `height`, origin at
// its top-left corner.
OcrPixelBox ocrLocalBox(const kiv::platform::NormalizedBox& box, std::int64_t width, std::int64_t height);

// A local box of an image enlarged by `scale` from a crop whose origin was
// (`offsetX`, `offsetY`), in pixels of the whole source image.
OcrPixelBox ocrSourceBox(const OcrPixelBox& local, double scale, std::int64_t offsetX, std::int64_t offsetY);

}  // namespace kiv::driver_macos::native
