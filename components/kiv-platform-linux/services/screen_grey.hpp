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
// The same for the pixels of the rectangle from (left, top) to (right,
// bottom), exclusive, within the image.
int ink_threshold(const GreyImage& image, int left, int top, int right, int bottom);

// The picture the page layout is found in. A single threshold over a
// whole screen turns a mid-grey desktop background into ink, and windows
// lying on it then read as holes in one large picture, their text lost.
// When one mid-grey level covers at least a quarter of the screen and would
// count as ink, its pixels become paper; any other image is returned as it
// is. Only the layout uses this picture: each line is still read from the
// screen's own grey.
GreyImage layout_grey(const GreyImage& image);

// The picture the page layout of `screen` (the grey of an image) is found
// in, and how many of the image's pixels one of its pixels spans. When the
// image is an enlargement of `original` (a picture with pixels), that is the
// layout grey of `original`: a layout of the enlarged screen groups its
// lines worse (columns run together, buttons go missing) and costs about
// the square of the factor more. Otherwise the layout grey of `screen`.
// How many pixels of the image lines are read from one pixel of the picture
// the layout is found in spans, along each axis.
struct LayoutScale {
  double x = 1;
  double y = 1;
};
struct LayoutPicture {
  GreyImage grey;
  LayoutScale scale;
};
LayoutPicture layout_picture(const GreyImage& screen, const RgbaImage* original);

}  // namespace kiv::platform::linux_x11
