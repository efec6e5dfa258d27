#pragma once
// Debug quoting of texts and byte strings, and UTF-8 checks.

#include <string>
#include <string_view>

namespace kiv::base {

// The quoted debug form of a text: wrapped in double quotes; `"` and `\`
// escaped with a backslash; \t \r \n \0 escaped; other control, format and
// separator characters and combining marks as \u{1b}; bytes that are not
// valid UTF-8 as \xFF. Printable characters, non-ASCII ones included, stay.
std::string debug_quote(std::string_view bytes);

// The same for an operating-system string (a path, a file name, a program
// argument): the single quote is escaped as well ("it\'s").
std::string debug_quote_os(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid subpart of a UTF-8 sequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kiv::base
