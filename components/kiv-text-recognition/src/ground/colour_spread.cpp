#include "ground/colour_spread.hpp"

#include <algorithm>

namespace kiv::text_recognition {

GreyImage colour_spread(const RgbaImage& image) {
  GreyImage out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  out.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  const std::uint8_t* p = image.rgba.data();
  for (auto& s : out.pixels) {
    const auto [low, high] = std::minmax({p[0], p[1], p[2]});
    s = static_cast<std::uint8_t>(high - low);
    p += 4;
  }
  return out;
}

}  // namespace kiv::text_recognition
