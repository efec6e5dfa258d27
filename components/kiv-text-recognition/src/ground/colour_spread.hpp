#pragma once
// How coloured a screen's pixels are.

#include "ground/screen_grey.hpp"
#include "platform_names.hpp"

namespace kiv::text_recognition {

// Per pixel of `image`, how far apart its colour's channels lie (0 for a
// grey, 255 for a pure red): how coloured the pixel is.
GreyImage colour_spread(const RgbaImage& image);

}  // namespace kiv::text_recognition
