#pragma once
// Small comparisons of the window selection rules.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::driver_macos {

// Equal length and equal bytes once ASCII letters are folded.
bool ascii_equal(std::string_view a, std::string_view b);

// width * height, saturating at the signed 64-bit limits.
std::int64_t saturating_area(std::int64_t width, std::int64_t height);

}  // namespace kiv::driver_macos
