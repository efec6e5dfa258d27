#include "kiv/driver_common/capture.hpp"

namespace kiv::driver_common {

std::optional<std::size_t> RgbaImage::byte_length(std::uint32_t width, std::uint32_t height) {
  std::size_t length = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &length) ||
      __builtin_mul_overflow(length, std::size_t{4}, &length)) {
    return std::nullopt;
  }
  return length;
}

std::optional<RgbaImage> RgbaImage::from_raw(std::uint32_t width, std::uint32_t height,
                                             std::vector<std::uint8_t> bytes) {
  const std::optional<std::size_t> length = byte_length(width, height);
  if (!length || bytes.size() < *length) return std::nullopt;
  bytes.resize(*length);
  return RgbaImage{width, height, std::move(bytes)};
}

}  // namespace kiv::driver_common
