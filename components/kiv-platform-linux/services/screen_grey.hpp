#pragma once
// The grey pictures tesseract reads a screen from.

#include <cstdint>
#include <vector>

#include "kiv/platform/text_recognition.hpp"

namespace kiv::platform::linux_x11 {

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // one byte a pixel, rows without padding
};

// 8-bit grey composited over white, the form tesseract thresholds anyway.
GreyImage grey_over_white(const RgbaImage& image);

// The level between ink and paper that Otsu's method picks for `image`:
// levels at or below it count as ink.
int ink_threshold(const GreyImage& image);

// The picture the page layout is found in. A single threshold over a
// whole screen turns a mid-grey desktop background into ink, and windows
// lying on it then read as holes in one large picture, their text lost.
// When one mid-grey level covers at least a quarter of the screen and would
// count as ink, its pixels become paper; any other image is returned as it
// is. Only the layout uses this picture: each line is still read from the
// screen's own grey.
GreyImage layout_grey(const GreyImage& image);

}  // namespace kiv::platform::linux_x11
