#pragma once
// What work that ran out of memory fails with.

#include <string_view>

namespace kiv::base {

// An allocation failed (std::bad_alloc).
inline constexpr std::string_view kAllocationFailedText = "the command ran out of memory: an allocation failed";

}  // namespace kiv::base
