#pragma once
// The grey pictures tesseract reads a screen from.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform_names.hpp"

namespace kiv::text_recognition {

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // one byte a pixel, rows without padding
  // Where this image is a screen enlarged for recognition, the screen's own
  // pixels; none otherwise.
  std::shared_ptr<const GreyImage> screen = nullptr;
  // The image's own colours, where known; alive while its lines are read.
  const RgbaImage* colours = nullptr;
};

// 8-bit grey composited over white, the form tesseract thresholds anyway.
GreyImage grey_over_white(const RgbaImage& image);

// The level between ink and paper that Otsu's method picks for `image`:
// levels at or below it count as ink.
int ink_threshold(const GreyImage& image);
// The same for the pixels of the rectangle from (left, top) to (right,
// bottom), exclusive, within the image.
int ink_threshold(const GreyImage& image, int left, int top, int right, int bottom);

// The picture the page layout is found in: black ink on white paper, the
// ink being whatever stands out of the ground right around it, darker or
// lighter, thinner than kInkSpan pixels (the strokes of text, rules,
// outlines). Any ground, a black or grey desktop, a gradient, a coloured bar,
// a button or a dark theme's window, becomes paper, and light text on it ink,
// so that every window's lines are found whatever lies around them. Only the
// layout uses this picture: each line is read from the screen's own grey.
inline constexpr int kInkSpan = 15;
// How far a pixel must stand out of its ground to count as ink.
inline constexpr int kInkContrast = 40;
// A pixel of a flat place (its two grounds alike) lies on the light side at
// this level or above.
inline constexpr int kMidLevel = 128;
// Straight runs of ink at least this long are rules and borders, not text,
// and are left out of the picture.
inline constexpr int kRuleLength = 64;
// So are upright runs at least kThinRuleLength long of a faint line (no
// pixel of it standing kStrongContrast out of its ground) less than
// kThinRuleWidth pixels thick standing alone: the sides of buttons and
// entry boxes, which would join the lines beside them. Text is darker.
inline constexpr int kThinRuleLength = 14;
inline constexpr int kThinRuleWidth = 3;
inline constexpr int kStrongContrast = 96;
// When `with_rules` is given it receives the picture before its rules were
// left out: a wide button's outline is one. Where `spread` (see
// colour_spread, of the same size) is given, strokes whose colour stands
// out are ink too, whatever their grey (see colour_strokes).
GreyImage layout_grey(const GreyImage& image, GreyImage* with_rules = nullptr, const GreyImage* spread = nullptr);

// The largest (or smallest, with `larger` false) level over the square of
// `span` pixels centred on each pixel of `in`.
GreyImage square_extreme(const GreyImage& in, int span, bool larger);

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
  GreyImage with_rules;  // `grey` with its rules (see layout_grey)
};
LayoutPicture layout_picture(const GreyImage& screen, const RgbaImage* original);

}  // namespace kiv::text_recognition
