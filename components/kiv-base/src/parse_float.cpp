#include "kiv/base/parse_float.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kiv::base {
namespace {

constexpr std::string_view kInvalidFloat = "invalid float literal";

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parses the digits of a float literal already checked against the grammar.
// The standard parser reports out-of-range results without a value, so their
// direction is worked out from the digits: overflow gives infinity, underflow
// zero.
double parse_checked_float(std::string_view body, bool negative, long exponent_order) {
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    value = exponent_order >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

Result<double, std::string> parse_f64(std::string_view text) {
  if (text.empty()) return err(std::string("cannot parse float from empty string"));
  std::string_view rest = text;
  bool negative = false;
  if (rest.front() == '+' || rest.front() == '-') {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [(e|E) [sign] digits], with a digit on either side of the point.
  std::size_t pos = 0;
  std::size_t integer_digits = 0;
  while (pos < rest.size() && is_digit(rest[pos])) ++pos, ++integer_digits;
  std::size_t fraction_digits = 0;
  if (pos < rest.size() && rest[pos] == '.') {
    ++pos;
    while (pos < rest.size() && is_digit(rest[pos])) ++pos, ++fraction_digits;
  }
  if (integer_digits + fraction_digits == 0) return err(std::string(kInvalidFloat));
  const std::size_t mantissa_end = pos;
  long exponent = 0;
  if (pos < rest.size() && (rest[pos] == 'e' || rest[pos] == 'E')) {
    ++pos;
    bool exponent_negative = false;
    if (pos < rest.size() && (rest[pos] == '+' || rest[pos] == '-')) {
      exponent_negative = rest[pos] == '-';
      ++pos;
    }
    std::size_t exponent_digits = 0;
    while (pos < rest.size() && is_digit(rest[pos])) {
      if (exponent < 100000) exponent = exponent * 10 + (rest[pos] - '0');
      ++pos, ++exponent_digits;
    }
    if (exponent_digits == 0) return err(std::string(kInvalidFloat));
    if (exponent_negative) exponent = -exponent;
  }
  if (pos != rest.size()) return err(std::string(kInvalidFloat));

  // Decimal order of the first non-zero digit, for out-of-range results.
  long order = -1;
  std::string_view mantissa = rest.substr(0, mantissa_end);
  long position = static_cast<long>(integer_digits) - 1;
  for (char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') {
      order = position + exponent;
      break;
    }
    --position;
  }
  return parse_checked_float(rest, negative, order);
}

}  // namespace kiv::base
