#pragma once
// Width of text in terminal display columns.

#include <cstddef>
#include <string_view>

namespace kiv::base {

// Columns taken by one code point: 2 for East Asian wide and fullwidth
// characters (emoji presentation included), 0 for combining marks, format and
// control characters and conjoining Hangul vowels and finals, 1 otherwise.
int code_point_width(char32_t code_point);

// Sum of code_point_width over the UTF-8 text; each byte that is not part of
// a well-formed sequence counts 1.
std::size_t display_width(std::string_view utf8);

}  // namespace kiv::base
