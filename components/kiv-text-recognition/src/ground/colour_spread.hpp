#pragma once
// How coloured a screen's pixels are.

#include <cstddef>
#include <cstdint>

#include "ground/screen_grey.hpp"
#include "platform_names.hpp"

namespace kiv::text_recognition {

// How coloured the read image's pixels are: how far apart a pixel's colour
// channels lie (0 for a grey, 255 for a pure red). Told from the image's own
// pixels, for the pixels asked about alone, or from spreads given whole; or
// not known.
class ColourSpread {
 public:
  ColourSpread(std::nullptr_t) {}
  ColourSpread(const GreyImage* spreads) : spreads_(spreads) {}
  ColourSpread(const RgbaImage* pixels) : pixels_(pixels) {}

  bool known() const { return spreads_ || pixels_; }
  int width() const;
  int height() const;
  // The spread at (x, y), within the image.
  std::uint8_t at(int x, int y) const;

 private:
  const GreyImage* spreads_ = nullptr;
  const RgbaImage* pixels_ = nullptr;
};

// Per pixel of `image`, how far apart its colour's channels lie (0 for a
// grey, 255 for a pure red): how coloured the pixel is.
GreyImage colour_spread(const RgbaImage& image);

}  // namespace kiv::text_recognition
