#pragma once
// The top of a text line's box: the page layout may take the last rows of
// the glyphs of the row above into a line (a terminal's rows set close
// together, a selected cell's ground beneath them).

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// `line` (a box of `image`, whose ground is `ground`) without its top rows
// when they hold the feet of glyphs that run on a quarter of its height
// above the box and a row of paper across the box parts them from the rest
// of the line, within its top third; an accent or an "i"'s dot stays,
// whether the box holds it whole or cuts through it.
LineBox below_row_above(const GreyImage& image, const LineBox& line, int ground);

}  // namespace kiv::text_recognition
