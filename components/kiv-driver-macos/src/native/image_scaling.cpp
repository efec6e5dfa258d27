#include "native/image_scaling.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

// Larger results are refused rather than allocated (64 megapixels).
constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;

// For each destination coordinate: the two source coordinates it lies
// between and the weight of the second, sampling at pixel centres.
struct Taps {
  std::vector<std::int64_t> first, second;
  std::vector<std::uint32_t> weight;  // of `second`, in 1/256
};

Taps tapsFor(std::int64_t sourceSize, std::int64_t size) {
  Taps taps;
  const double step = static_cast<double>(sourceSize) / static_cast<double>(size);
  for (std::int64_t i = 0; i < size; ++i) {
    const double at = std::clamp((static_cast<double>(i) + 0.5) * step - 0.5, 0.0, static_cast<double>(sourceSize - 1));
    const auto lower = static_cast<std::int64_t>(std::floor(at));
    taps.first.push_back(lower);
    taps.second.push_back(std::min(lower + 1, sourceSize - 1));
    taps.weight.push_back(static_cast<std::uint32_t>(std::lround((at - static_cast<double>(lower)) * 256.0)));
  }
  return taps;
}

}  // namespace

std::optional<NativeImage> upscale(const NativeImage& image, double factor) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width * image.height * 4) || !(factor > 0)) {
    return std::nullopt;
  }
  const std::int64_t width = nativeRound(static_cast<double>(image.width) * factor);
  const std::int64_t height = nativeRound(static_cast<double>(image.height) * factor);
  if (width <= 0 || height <= 0 || width > kMaxPixels / height) return std::nullopt;

  const Taps columns = tapsFor(image.width, width);
  const Taps rows = tapsFor(image.height, height);
  NativeImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4))};
  std::uint8_t* target = out.rgba.data();
  // Premultiplied colour interpolates correctly channel by channel.
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* top = image.rgba.data() + rows.first[y] * image.width * 4;
    const std::uint8_t* bottom = image.rgba.data() + rows.second[y] * image.width * 4;
    const std::uint32_t wy = rows.weight[y];
    for (std::int64_t x = 0; x < width; ++x) {
      const std::int64_t left = columns.first[x] * 4;
      const std::int64_t right = columns.second[x] * 4;
      const std::uint32_t wx = columns.weight[x];
      for (int c = 0; c < 4; ++c) {
        const std::uint32_t upper = top[left + c] * (256 - wx) + top[right + c] * wx;
        const std::uint32_t lower = bottom[left + c] * (256 - wx) + bottom[right + c] * wx;
        *target++ = static_cast<std::uint8_t>((upper * (256 - wy) + lower * wy + 32768) >> 16);
      }
    }
  }
  return out;
}

}  // namespace kiv::driver_macos::native
