#pragma once
// Where a ground ends: the long straight side of a window or page against
// the desktop around it. A page set on the bare black root with its text
// three pixels from its sides was outvoted there by the root, so its edge
// and corners counted as light ink beside its first glyphs. The root's
// votes stop at such a side.

#include <cstdint>
#include <vector>

#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// How far, in pixels, the place of each pixel reaches towards each side
// before a ground's side, at most `radius`. A side is a step between two
// neighbouring rows (or columns) of the light ground (the image's grey
// closing) or the dark ground (its opening) by kInkContrast or more, each
// ground staying nearer its level than the other's for kInkSpan pixels on
// either side, the lighter side at kPaperSide or above (a page's or a light
// window's paper; a title bar's shade keeps the votes around it), the same
// way along kRuleLength pixels or more (gaps of kEdgeGap bridged, steps
// covering all but a kEdgeCover-th of it). The grounds leave out the strokes
// of text, rules and borders, so only the side of a region wider than the
// ink span steps: a page's, a window's. A side from kCornerSide pixels long
// that meets a side at a corner (within kEdgeGap pixels of its end) is one
// too: a terminal's row one line high on the bare root, whose text lies two
// pixels inside its left side, below its long top. A title bar is lower.
inline constexpr int kPaperSide = 192;
inline constexpr int kCornerSide = 2 * kInkSpan;
struct GroundReach {
  std::vector<std::uint8_t> left, right, up, down;
};
GroundReach ground_reach(const GreyImage& light_ground, const GreyImage& dark_ground, int radius);

}  // namespace kiv::text_recognition
