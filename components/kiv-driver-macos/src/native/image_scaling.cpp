#include "native/image_scaling.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kiv/base/row_bands.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

// Larger results are refused rather than allocated (64 megapixels).
constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;
// A result lower than this many rows a band is written by one thread.
constexpr std::size_t kLeastBandRows = 128;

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

// A row of the result between two blended source rows, `weight` (in
// 1/256) towards the lower one.
void blend_down(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t weight, std::uint8_t* target,
                std::size_t count) {
  const std::uint32_t keep = 256 - weight;
  const auto blend = [&](std::size_t i) {
    return static_cast<std::uint8_t>((upper[i] * keep + lower[i] * weight + 32768) >> 16);
  };
  // In blocks of a fixed size, which the compiler turns into vector steps
  // (half the time of a byte at a time).
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    std::uint8_t block[kBlock];
    for (std::size_t j = 0; j < kBlock; ++j) block[j] = blend(i + j);
    std::memcpy(target + i, block, kBlock);
  }
  for (; i < count; ++i) target[i] = blend(i);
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
  const auto row_width = static_cast<std::size_t>(width) * 4;
  // Bands of the result's rows side by side, each blending its own source
  // rows.
  const auto rows_of = [&](std::size_t top, std::size_t bottom) {
    // A source row blended across, channel by channel (at most 255 * 256):
    // each is blended once for the two or more rows of the result it lies
    // between, and kept while those are written.
    std::vector<std::uint32_t> blended[2] = {std::vector<std::uint32_t>(row_width),
                                             std::vector<std::uint32_t>(row_width)};
    std::int64_t blended_row[2] = {-1, -1};
    // `keep`: a row blended before that must stay.
    const auto blend_across = [&](std::int64_t source_row, const std::uint32_t* keep) -> const std::uint32_t* {
      for (int slot = 0; slot < 2; ++slot)
        if (blended_row[slot] == source_row) return blended[slot].data();
      // Rows come in order: the lower one is not needed again.
      const int slot = blended[0].data() == keep   ? 1
                       : blended[1].data() == keep ? 0
                       : blended_row[0] <= blended_row[1] ? 0
                                                           : 1;
      const std::uint8_t* line = image.rgba.data() + source_row * image.width * 4;
      std::uint32_t* sums = blended[slot].data();
      for (std::int64_t x = 0; x < width; ++x) {
        const std::uint8_t* left = line + columns.first[x] * 4;
        const std::uint8_t* right = line + columns.second[x] * 4;
        const std::uint32_t wx = columns.weight[x];
        for (int c = 0; c < 4; ++c) *sums++ = left[c] * (256 - wx) + right[c] * wx;
      }
      blended_row[slot] = source_row;
      return blended[slot].data();
    };
    // Premultiplied colour interpolates correctly channel by channel.
    for (auto y = static_cast<std::int64_t>(top); y < static_cast<std::int64_t>(bottom); ++y) {
      const std::uint32_t* upper = blend_across(rows.first[y], nullptr);
      blend_down(upper, blend_across(rows.second[y], upper), rows.weight[y], out.rgba.data() + y * width * 4,
                 row_width);
    }
  };
  const auto result_rows = static_cast<std::size_t>(height);
  kiv::base::in_row_bands(result_rows, kiv::base::row_band_count(result_rows, kLeastBandRows), rows_of);
  return out;
}

}  // namespace kiv::driver_macos::native
