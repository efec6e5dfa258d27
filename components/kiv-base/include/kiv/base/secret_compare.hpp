#pragma once
// Comparing secrets (or their digests) without leaking where they differ.

#include <string_view>

namespace kiv::base {

// Equal lengths (checked first, in ordinary time) and equal bytes, compared
// in time that does not depend on the contents.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace kiv::base
