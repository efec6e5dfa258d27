#pragma once
// Unicode white space (the White_Space property) in UTF-8 text.

#include <string_view>

namespace kiv::base {

bool is_unicode_whitespace(char32_t code_point);

// `text` without Unicode white space at either end; invalid UTF-8 is content.
std::string_view trim_unicode_whitespace(std::string_view text);

// Empty once trimmed of Unicode white space.
bool is_blank(std::string_view text);

}  // namespace kiv::base
