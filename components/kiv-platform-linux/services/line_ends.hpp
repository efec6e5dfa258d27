#pragma once
// What stands beside a text line and is no text: a stippled box (a scroll
// bar's thumb, a pattern no font draws) drawn in a label's frame beside its
// first word; an entry's edge and its text cursor, read as letters.

#include "screen_grey.hpp"
#include "tesseract_lines.hpp"

namespace kiv::platform::linux_x11 {

// A pixel of a stipple: ink with paper on its four sides (a checkerboard's
// pixels touch only at their corners). A column of a line holding at least
// kMinStipplePixels of them is patterned; kMinStippleColumns patterned
// columns side by side are a stippled block.
inline constexpr int kMinStipplePixels = 4;
inline constexpr int kMinStippleColumns = 3;

// `line` (a box of the layout picture `layout`) without a stippled block at
// its left or right end: a block about a line high (it ends within half a
// line height above and below the line) that starts within its own height
// of the end, inside the box or just outside, is cut off with what lies between
// it and the end (a frame's edge) and, after it, its last column, the
// upright bars beside it and the paper up to the first glyph. A line
// without one comes back as it is.
LineBox without_stippled_ends(const GreyImage& layout, const LineBox& line);

// True when every shape of ink in `box` of `image` (pixels kInkContrast or
// more out of the box's commonest level, joined across their sides; specks
// of at most kSpeckPixels left out) is an upright bar, at least
// kBarHeightToWidth times as high as wide, and there is one: an entry's
// edge and its text cursor, a frame's sides.
inline constexpr int kBarHeightToWidth = 3;
inline constexpr long long kSpeckPixels = 4;
bool upright_bars_only(const GreyImage& image, const LineBox& box);

}  // namespace kiv::platform::linux_x11
