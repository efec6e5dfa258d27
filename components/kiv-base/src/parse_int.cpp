#include "kiv/base/parse_int.hpp"

#include <limits>

namespace kiv::base {

Result<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return err(std::string("cannot parse integer from empty string"));
  const bool negative = text.front() == '-';
  std::string_view digits = text;
  if (text.front() == '-' || text.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return err(std::string("invalid digit found in string"));
  // Accumulated toward the sign so that the most negative value fits.
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return err(std::string("invalid digit found in string"));
    const int digit = c - '0';
    if (negative) {
      if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, digit, &value)) {
        return err(std::string("number too small to fit in target type"));
      }
    } else if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value)) {
      return err(std::string("number too large to fit in target type"));
    }
  }
  return value;
}

Result<std::int32_t, std::string> parse_i32(std::string_view text) {
  auto wide = parse_i64(text);
  if (!wide) {
    // A 64-bit overflow is an overflow of the narrower type too.
    return err(std::move(wide).error());
  }
  if (wide.value() > INT32_MAX) return err(std::string("number too large to fit in target type"));
  if (wide.value() < INT32_MIN) return err(std::string("number too small to fit in target type"));
  return static_cast<std::int32_t>(wide.value());
}

Result<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) return err(std::string("cannot parse integer from empty string"));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return err(std::string("invalid digit found in string"));
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return err(std::string("invalid digit found in string"));
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (digit > max || value > (max - digit) / 10) return err(std::string("number too large to fit in target type"));
    value = value * 10 + digit;
  }
  return value;
}

Result<std::uint64_t, std::string> parse_u64(std::string_view text) {
  return parse_unsigned(text, std::numeric_limits<std::uint64_t>::max());
}

Result<std::uint32_t, std::string> parse_u32(std::string_view text) {
  auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return err(std::move(value).error());
  return static_cast<std::uint32_t>(*value);
}

}  // namespace kiv::base
