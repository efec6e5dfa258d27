#pragma once
// Glyphs of a line drawn in an ink of their own: a shell prompt's bright
// green user name and blue path beside the black text after them.

#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// How far from the ground ink lies at its darkest, for each column from
// `left` to `right` (exclusive) of `image`: `contrast` (the line's), or,
// over a run of inked columns (over the rows of `line`) whose own darkest
// ink stands less than kOwnInkShare of `contrast` out of `ground`, that of
// its word: the darkest of the lighter runs side by side with it, less
// than a kWordGapHeights-th of the line's height apart, when that stands
// kOwnInkLeast or more out of the ground. A line's picture is stretched
// column by column by it, so that a lighter ink is as dark as the line's
// and the engine's threshold keeps it (it took a green "mail@relay" for
// paper beside black text, and the thin first letters of a keyword a third
// as far from a dark ground as the code beside it). `light_ink`: the ink
// is lighter than the ground.
inline constexpr double kOwnInkShare = 0.75;
inline constexpr int kOwnInkLeast = 48;
inline constexpr int kWordGapHeights = 3;
std::vector<int> column_contrasts(const GreyImage& image, const LineBox& line, int left, int right, int ground,
                                  bool light_ink, int contrast);

}  // namespace kiv::text_recognition
