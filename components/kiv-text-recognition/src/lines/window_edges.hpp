#pragma once
// A line's crop stops at a window's edge: a terminal's first column sits a
// pixel or two from its window's border, which would be read as a glyph.

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// `crop` (a line's box of `image` with room around it) without the edges
// near its left and right sides: a column that is ink from a line height
// above `line` to a line height below it (a window's border, a pane's
// rule), within a glyph's width (half the line's height) inside `line`
// or outside `crop`, is cut off with what lies beyond it, and so is its
// blurred side (an enlarged image's) or a fainter border beside it. Ink is
// what stands more than half the line's contrast out of `ground`, on
// either side.
LineBox without_window_edges(const GreyImage& image, const LineBox& line, const LineBox& crop, int ground);

}  // namespace kiv::text_recognition
