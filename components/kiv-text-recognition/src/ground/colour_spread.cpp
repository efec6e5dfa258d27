#include "ground/colour_spread.hpp"

#include <algorithm>

namespace kiv::text_recognition {

int ColourSpread::width() const {
  return spreads_ ? spreads_->width : pixels_ ? static_cast<int>(pixels_->width) : 0;
}

int ColourSpread::height() const {
  return spreads_ ? spreads_->height : pixels_ ? static_cast<int>(pixels_->height) : 0;
}

std::uint8_t ColourSpread::at(int x, int y) const {
  if (spreads_)
    return spreads_->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(spreads_->width) + x];
  const std::uint8_t* p =
      pixels_->rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels_->width) + x) * 4;
  const auto [low, high] = std::minmax({p[0], p[1], p[2]});
  return static_cast<std::uint8_t>(high - low);
}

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
