#include "native/ocr_geometry.hpp"

#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

OcrPixelBox ocrLocalBox(const kiv::platform::NormalizedBox& box, std::int64_t width, std::int64_t height) {
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  // The box's origin is its bottom-left corner; its top edge is y + height.
  return OcrPixelBox{nativeRound(box.x * w), nativeRound((1.0 - (box.y + box.height)) * h), nativeRound(box.width * w),
                     nativeRound(box.height * h)};
}

OcrPixelBox ocrSourceBox(const OcrPixelBox& local, double scale, std::int64_t offsetX, std::int64_t offsetY) {
  const auto scaled = [scale](std::int64_t v) { return nativeRound(static_cast<double>(v) / scale); };
  return OcrPixelBox{offsetX + scaled(local.x), offsetY + scaled(local.y), scaled(local.width), scaled(local.height)};
}

}  // namespace kiv::driver_macos::native
