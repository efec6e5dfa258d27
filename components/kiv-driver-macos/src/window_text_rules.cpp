#include "window_text_rules.hpp"

#include <algorithm>
#include <limits>

namespace kiv::driver_macos {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ascii_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

std::int64_t saturating_area(std::int64_t width, std::int64_t height) {
  std::int64_t area = 0;
  if (!__builtin_mul_overflow(width, height, &area)) return area;
  const bool negative = (width < 0) != (height < 0);
  return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace kiv::driver_macos
