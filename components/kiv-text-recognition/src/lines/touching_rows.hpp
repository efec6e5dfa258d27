#pragma once
// Two rows of text set so tightly that the descenders of one touch the
// ascenders of the next (a terminal's bitmap rows): no row of paper lies
// between them, and a page layout takes them for one line twice as high as
// the page's others.

#include <cstddef>
#include <optional>
#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// The rows of `box` in the layout picture `ink` when it holds two rows of
// text that touch: the box is from kTwoRowsLeast to kTwoRowsMost times
// `row_height` (the height of the page's other lines) high, and a row of
// pixels in its middle third holds at most a kWeakRowDivisor-th of the ink
// of the box's average row (where descenders meet ascenders; a line of
// large text is densest there). Split at the weakest such row, each row
// as wide and high as its ink. Nothing otherwise.
inline constexpr double kTwoRowsLeast = 1.6;
inline constexpr double kTwoRowsMost = 2.4;
inline constexpr int kWeakRowDivisor = 4;
std::vector<LineBox> touching_rows(const GreyImage& ink, const LineBox& box, int row_height);

// The rows of `box` in the layout picture `ink` when an upright bar runs
// down them at one end (a window's edge beside a terminal's first column,
// touching its glyphs, holds its rows together): the rows ink_rows finds
// once the columns within a kBarZoneDivisor-th of the box's height of
// either end that are ink in all but a kBarShareDivisor-th of its rows are
// taken for paper, each as wide as its ink without them. Nothing when that
// leaves fewer than two rows (a line of glyphs whose stems span it).
inline constexpr int kBarZoneDivisor = 4;
inline constexpr int kBarShareDivisor = 4;
std::vector<LineBox> rows_beside_a_bar(const GreyImage& ink, const LineBox& box);

// The height of most of `lines` (their median); 0 for fewer than
// kRowsForHeight lines.
inline constexpr std::size_t kRowsForHeight = 3;
int common_line_height(std::vector<LineBox> lines);

}  // namespace kiv::text_recognition
