#pragma once
// The messages of typed JSON readers: what was found against what was
// expected, in the wording the system uses everywhere ("invalid type: null,
// expected struct X", "missing field `f`", ...). Positions are the caller's.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"

namespace kiv::base::serde {

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string unexpected(const Json& value);

// "invalid type: {unexpected}, expected {expected}"
std::string invalid_type_described(std::string_view unexpected, std::string_view expected);
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {unexpected}, expected {expected}"
std::string invalid_value_described(std::string_view unexpected, std::string_view expected);
// "missing field `{}`"
std::string missing_field(std::string_view field);
// "duplicate field `{}`"
std::string duplicate_field(std::string_view field);
// "unknown field `{}`, expected `a`", "... expected `a` or `b`",
// "... expected one of `a`, `b`, `c`"; "... there are no fields" for none
std::string unknown_field(std::string_view field, const std::vector<std::string_view>& expected);
// "invalid length {}, expected {}"
std::string invalid_length(std::size_t length, std::string_view expected);

}  // namespace kiv::base::serde
