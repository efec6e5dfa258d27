#include "kiv/api_proto/records.hpp"

#include <cmath>

namespace kiv::api_proto {
namespace {

std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return std::nullopt;
  // Lengths are also sizes in memory.
  if (abc > static_cast<std::uint64_t>(SIZE_MAX)) return std::nullopt;
  return abc;
}

}  // namespace

bool normalized_rect_is_valid(const NormalizedRectValue& r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return false;
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= 1 && r.y + r.height <= 1;
}

PixelRect pixel_rect(const NormalizedRectValue& r, std::uint32_t w, std::uint32_t h) {
  auto scaled = [](double fraction, std::uint32_t extent) {
    return static_cast<std::int64_t>(std::round(fraction * static_cast<double>(extent)));
  };
  return PixelRect{scaled(r.x, w), scaled(r.y, h), scaled(r.width, w), scaled(r.height, h)};
}

std::optional<std::uint64_t> rgba_byte_length(std::uint32_t width, std::uint32_t height) {
  return product(width, height, 4);
}

std::optional<std::uint64_t> rgb_byte_length(std::uint32_t width, std::uint32_t height) {
  return product(width, height, 3);
}

}  // namespace kiv::api_proto
