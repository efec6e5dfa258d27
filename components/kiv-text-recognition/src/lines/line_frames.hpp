#pragma once
// A frame drawn around a line's words (a button's rounded outline, the box
// of a message's text) is one shape holding the words inside it: the
// engine takes the whole for one blob and reads nothing, or the frame's
// sides for glyphs.

#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// Paints as paper each shape of ink (darker than light grey on a light
// picture, pixels joined
// across sides or corners) that holds kFrameHolds or more other shapes
// wholly within its box, at least kFrameWidthShare times as wide as high,
// taller than what it holds and at most kFrameHeightShare times as tall as
// its tallest, the shapes sharing paper that lies within its rows: a
// frame round a line's words. A glyph closing round others
// (回, ©) is not as wide; a window's buttons round their small signs are
// left for the noise checks.
inline constexpr int kFrameHolds = 2;
inline constexpr int kFrameWidthShare = 2;
inline constexpr int kFrameHeightShare = 3;
void paint_frames_as_paper(GreyImage& picture);

}  // namespace kiv::text_recognition
