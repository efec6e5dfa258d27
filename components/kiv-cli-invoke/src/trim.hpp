#pragma once
// Trimming of Unicode white space at both ends of UTF-8 text.

#include <string_view>

namespace kiv::cli_invoke {

std::string_view trim_whitespace(std::string_view text);

}  // namespace kiv::cli_invoke
