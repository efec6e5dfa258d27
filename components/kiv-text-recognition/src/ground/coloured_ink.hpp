#pragma once
// Words of a line on a dark grey ground drawn in a colour whose grey lies
// close to the ground's (a keyword in magenta #cd00cd on #1d1f21 stands 54
// grey levels out of it, a third of as far as the grey code beside it):
// the line's picture, stretched by its grey, shows them faint and the
// engine leaves them out.

#include "ground/glyph_inks.hpp"
#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// The line's light ink on a dark ground, as its picture is made of it: the
// ground's level and how far the line's lightest ink stands out of it.
struct LightInk {
  int ground = 0;
  int contrast = 0;
};

// Darkens the coloured words of `crop` (a line's box with room around it in
// `image`, the read image, whose colour spread it carries) in the line's
// `picture` (dark ink on white, its origin at `left`, `top` of the image),
// each pixel by how far its colour stands out of the ground's, the most
// coloured as dark as ink. Only where the crop's commonest spread (its
// ground's) is under kGreyInkGround and its most coloured pixel stands
// kInkContrast or more out of it; a coloured word is a run of columns
// standing kInkContrast or more out of the ground by their colour, and only
// one whose grey stands less than kOwnInkShare of the line's contrast out
// of the ground is darkened, and none at least half the crop's height
// wide whose coloured pixels fill kSolidShare percent or more of their box
// (an icon's body; a word's strokes leave paper between them). A pixel only ever gets darker.
inline constexpr int kGreyInkGround = 32;
inline constexpr int kSolidShare = 60;
void darken_coloured_ink(GreyImage& picture, int left, int top, const GreyImage& image, const LineBox& crop,
                         LightInk ink);

}  // namespace kiv::text_recognition
