#pragma once
// Decimal integers read the way Rust's `str::parse` reads them: an optional
// sign, then digits only, with its four failure texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::base {

// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in
// target type".
Result<std::int64_t, std::string> parse_i64(std::string_view text);
Result<std::int32_t, std::string> parse_i32(std::string_view text);

}  // namespace kiv::base
