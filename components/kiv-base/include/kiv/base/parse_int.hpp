#pragma once
// Decimal integers: an optional sign, then digits only, with four failure
// texts.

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

// Unsigned: an optional leading '+', then digits only ("-1" is an invalid
// digit); "number too large to fit in target type" above `max`.
Result<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t max);
Result<std::uint64_t, std::string> parse_u64(std::string_view text);
Result<std::uint32_t, std::string> parse_u32(std::string_view text);

}  // namespace kiv::base
