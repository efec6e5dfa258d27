#include "glyphs/unit_letters.hpp"

namespace kiv::text_recognition {

bool small_s_after_number(const LineBox& five, const LineBox& digit) {
  const int high = digit.bottom - digit.top;
  if (high <= 0) return false;
  return 100 * (five.bottom - five.top) <= kSmallShare * high && 100 * (five.top - digit.top) >= kSmallTopShare * high;
}

}  // namespace kiv::text_recognition
