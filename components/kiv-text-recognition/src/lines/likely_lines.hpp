#pragma once
// How many text lines a layout picture likely holds, told before its layout
// is found: from the rows that hold ink.

#include <cstddef>

#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// Rows of ink a line of screen text spans, about (13 to 16 px text).
inline constexpr int kInkRowsPerLine = 12;

// The rows of the layout picture `layout` (ink 0 on paper) that hold ink,
// over kInkRowsPerLine: lines side by side count once, so a page of two
// columns counts half its lines.
std::size_t likely_lines(const GreyImage& layout);

}  // namespace kiv::text_recognition
