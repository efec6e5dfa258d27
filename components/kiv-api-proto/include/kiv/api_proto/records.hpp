#pragma once
// Checks on the geometry and image records that readers make before use.

#include <cstdint>
#include <optional>

namespace kiv::api_proto {

// The four numbers of a kiv.api.image.v1.NormalizedRect.
struct NormalizedRectValue {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// All four finite, x >= 0, y >= 0, width > 0, height > 0, x + width <= 1,
// y + height <= 1.
bool normalized_rect_is_valid(const NormalizedRectValue& rect);

struct PixelRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The pixel rectangle a valid rectangle stands for in a W x H image: origin
// (x * W, y * H), size (width * W, height * H), each rounded to the nearest
// integer with halves away from zero.
PixelRect pixel_rect(const NormalizedRectValue& rect, std::uint32_t image_width, std::uint32_t image_height);

// width x height x 4, or nothing when the product cannot be represented.
std::optional<std::uint64_t> rgba_byte_length(std::uint32_t width, std::uint32_t height);
std::optional<std::uint64_t> rgb_byte_length(std::uint32_t width, std::uint32_t height);

}  // namespace kiv::api_proto
