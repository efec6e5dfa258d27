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
// ink stands at least kStrongContrast out of `ground` yet less than
// kOwnInkShare of `contrast`, that run's. A line's picture is stretched
// column by column by it, so that a lighter ink is as dark as the line's
// and the engine's threshold keeps it (it took a green "mail@relay" for
// paper beside black text). `light_ink`: the ink is lighter than the
// ground.
inline constexpr double kOwnInkShare = 0.75;
std::vector<int> column_contrasts(const GreyImage& image, const LineBox& line, int left, int right, int ground,
                                  bool light_ink, int contrast);

}  // namespace kiv::text_recognition
