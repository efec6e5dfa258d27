#pragma once
// Strokes told by their colour where their grey is close to the ground's:
// a terminal's red #cd0000 on #1d1f21 stands 31 grey levels out of it,
// under kInkContrast, but its channels lie 205 apart against 4.

#include <cstdint>
#include <vector>

#include "ground/ground_edges.hpp"
#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// The grounds of a screen's grey (see layout_grey): around each pixel the
// light ground (closed over kInkSpan), the dark ground (opened), and
// whether its place's paper is the light one (see light_places), voted
// where the two grounds lie kInkContrast apart and at more pixels as asked.
struct Grounds {
  const GreyImage& light;
  const GreyImage& dark;
  LightVotes& votes;
};

// Marks as ink (0) in `ink`, the layout picture of `grey` (see
// layout_grey), the pixels whose colour stands out: whose colour spread
// (see colour_spread, `spread`) lies kInkContrast or more above the spread
// of the ground around them, the spread opened over kColourStrokeSpan
// pixels with the picture's ink counting as the most coloured. A glyph's
// strokes are thinner than the span and stand out; a coloured bar, a
// selection or a button with the words on it is wider and is its own
// ground, and so are its strips beside the words. Only on a grey ground
// (its spread under kGreyGroundSpread), where the paper is uniform (its
// place's ground, light or dark, varying by less than kUniformGround levels
// over the square: a terminal, a page, not a shaded title bar) and the
// pixel's grey lies nearer the ink's end of its place's two grounds than
// the paper's, or the two lie less than kInkContrast apart.
inline constexpr int kColourStrokeSpan = 7;
inline constexpr int kGreyGroundSpread = 32;
inline constexpr int kUniformGround = 8;
void add_colour_strokes(GreyImage& ink, const GreyImage& grey, const GreyImage& spread, Grounds grounds);

}  // namespace kiv::text_recognition
