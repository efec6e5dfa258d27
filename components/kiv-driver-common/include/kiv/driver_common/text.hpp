#pragma once
// Text helpers whose results match the driver's documented text rules:
// Unicode white space, full Unicode lower-casing, integer parse reasons and
// whole-number rounding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/base/whitespace.hpp"

namespace kiv::driver_common {

using kiv::base::is_blank;
using kiv::base::is_unicode_whitespace;
using kiv::base::trim_unicode_whitespace;

// The full Unicode default lower-case mapping of the whole text, with its
// context rules (a capital sigma ending a word becomes the final sigma).
// Bytes that are not valid UTF-8 are replaced by U+FFFD first.
std::string to_unicode_lowercase(std::string_view text);

// Number of Unicode scalar values; each invalid byte counts as one.
std::size_t char_count(std::string_view text);

// A decimal integer with an optional leading sign, nothing else. Failures:
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in
// target type".
kiv::base::Result<std::int64_t, std::string> parse_i64(std::string_view text);

// `value` rounded to a whole number, ties to even, in plain decimal
// notation: 2.5 gives "2", 125.5 gives "126", -0.4 gives "-0"; "NaN",
// "inf" and "-inf" for the non-finite values.
std::string format_whole_ties_even(double value);

}  // namespace kiv::driver_common
