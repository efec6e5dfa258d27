#pragma once
// Glyphs the engine reads as what their ink does not show: an "n" and the
// slash after it ("n/a") read "W", a small "o" read as a zero.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// Whether `read`, a "W", "M", "N" or "V" (capitals whose first stroke runs
// up to their top on their left), lies at `box` of `picture` (dark ink on
// white) over ink whose left kLowCapitalSide-th is a flat top, every
// column's first ink within a pixel of the others', a kLowCapitalSlack-th of
// the box's height or more (two pixels at least) below the box's top: the
// arch of a small letter, a taller glyph beside it reaching that top. A
// capital's box cut into its slanted stroke has no flat top there.
inline constexpr int kLowCapitalSide = 4;
inline constexpr int kLowCapitalSlack = 6;
bool capital_over_low_ink(const GreyImage& picture, const LineBox& box, std::string_view read);

// Which of a line's symbols, `reads` at `boxes` of its `picture`, are
// zeros beside a small letter and no taller than one: the ink of a digit or a capital of
// the line (over the middle half of its box's columns, a zero's up to the
// next box where its box runs on past its middle into it; a small letter's
// ascender may reach above them) ends on the same baseline (within a sixth of the zero's height,
// two pixels at least) and is kTallerShare / kTallerOf as high as the
// zero's or more, or starts a kLowerTopOf-th of its height above the
// zero's top or more (kLowerTopLeast pixels at least: a smoothed small
// letter's faint edges make it nearly as high as a digit). A zero is as
// high as the digits beside it. The ink shows an "o" there ("notes.0ds").
inline constexpr int kTallerShare = 7;
inline constexpr int kTallerOf = 6;
inline constexpr int kLowerTopOf = 6;
inline constexpr int kLowerTopLeast = 3;
std::vector<std::size_t> small_zeros(const GreyImage& picture, const std::vector<std::string>& reads,
                                     const std::vector<LineBox>& boxes);

}  // namespace kiv::text_recognition
