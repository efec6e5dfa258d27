#pragma once
// A unit's small letter after a number that the engine reads as a digit
// of its own: "1.2 s" read "1.2 5". A digit stands as high as the digits
// before it; a small "s" only as high as a small letter.

#include "line_box.hpp"

namespace kiv::text_recognition {

// Whether a "5" read over `five`, a word of its own right after a word
// ending in a digit read over `digit`, is a small "s": its ink no higher
// than kSmallShare percent of the digit's, its top at least
// kSmallTopShare percent of the digit's height below the digit's top.
inline constexpr int kSmallShare = 80;
inline constexpr int kSmallTopShare = 20;
bool small_s_after_number(const LineBox& five, const LineBox& digit);

}  // namespace kiv::text_recognition
