#pragma once
// Decimal floats: an optional sign, digits with an optional fraction and
// exponent, or "inf", "infinity" and "nan" in any letter case.

#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::base {

// "cannot parse float from empty string", "invalid float literal". Values
// beyond the range give infinity, below it zero; callers that need a finite
// value check it themselves.
Result<double, std::string> parse_f64(std::string_view text);

}  // namespace kiv::base
