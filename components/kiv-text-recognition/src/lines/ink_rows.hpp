#pragma once
// The rows of ink a line of the page layout holds.

#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// The rows of ink of `box` in the layout picture `ink`, split where a row
// holds no ink, each as wide as its ink; a row lower than kMinLineHeight
// and than a kRowShareDivisor-th of the tallest (the dots of i's, accents,
// underscores, an outline's edge) belongs to the row below it, or above it
// at the bottom, whose height it widens. A line of the layout holding several (a
// terminal's tightly set rows taken together) is read as its rows.
inline constexpr int kMinLineHeight = 5;
inline constexpr int kRowShareDivisor = 3;
std::vector<LineBox> ink_rows(const GreyImage& ink, const LineBox& box);

}  // namespace kiv::text_recognition
