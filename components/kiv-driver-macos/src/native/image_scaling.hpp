#pragma once
// Enlarging an image for recognition.

#include <optional>

#include "native/image.hpp"

namespace kiv::driver_macos::native {

// `image` resized to round(width * factor) x round(height * factor) (halves
// away from zero) with bilinear filtering; none when the new size is empty
// or too large, or the image has no pixels.
std::optional<NativeImage> upscale(const NativeImage& image, double factor);

}  // namespace kiv::driver_macos::native
