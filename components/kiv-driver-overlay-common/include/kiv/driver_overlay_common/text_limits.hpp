#pragma once
// How much text a status box may hold: a status is a short message, and
// every line of it is laid out and may be drawn.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::driver_overlay_common {

inline constexpr std::size_t kMaxStatusTextLines = 1'000;
inline constexpr std::size_t kMaxStatusTextBytes = 65'536;

// The lines of `text` as they are drawn: one more than its line breaks
// (\n, \r\n, \r, vertical tab, form feed, U+0085, U+2028, U+2029).
std::size_t text_line_count(std::string_view text);

// "{N} lines" or "{N} bytes" with the limit `text` passes (bytes first),
// none within both.
std::optional<std::string> status_text_limit_passed(std::string_view text);

}  // namespace kiv::driver_overlay_common
