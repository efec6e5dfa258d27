#pragma once
// The strict reader for readers that judge repeated object keys themselves.

#include <string_view>

#include "kiv/base/json.hpp"

namespace kiv::base {

// Like parse_json_strict, but an object key given more than once is
// accepted (the later value replaces the earlier one in the result) instead
// of refused. Every other rule and message is the strict reader's.
Result<Json, JsonError> parse_json_keeping_repeated_keys(std::string_view text, const JsonLimits& limits = {});

}  // namespace kiv::base
