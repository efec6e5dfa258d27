// Readers and writers of single argument-map values.

#include "arguments/map_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "kiv/base/json.hpp"

namespace kiv::cli_invoke::arguments {
namespace {

using kiv::base::err;
using kiv::base::Json;

constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kEmptyFloat = "cannot parse float from empty string";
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

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + kiv::base::format_json_number(value.get<double>()) + "`";
    case Json::value_t::string: {
      std::string quoted;
      kiv::base::append_json_string(quoted, value.get_ref<const std::string&>());
      return "string " + quoted;
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

Read<bool> read_flag(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return err(std::string("provided string was not `true` or `false`"));
}

Read<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) return err(std::string(kEmptyInteger));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return err(std::string(kInvalidDigit));
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return err(std::string(kInvalidDigit));
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return err(std::string(kTooLarge));
    value = value * 10 + digit;
  }
  return value;
}

Read<std::uint8_t> read_nonzero_u8(std::string_view text) {
  auto value = read_unsigned(text, std::numeric_limits<std::uint8_t>::max());
  if (!value) return err(std::move(value).error());
  if (*value == 0) return err(std::string("expected an integer within 1..=255"));
  return static_cast<std::uint8_t>(*value);
}

Read<double> read_float(std::string_view text) {
  if (text.empty()) return err(std::string(kEmptyFloat));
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

Read<std::size_t> read_variant(std::string_view text, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  std::string expected;
  if (names.size() == 1) {
    expected = "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    expected = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += "`" + std::string(names[i]) + "`";
    }
  }
  return err("unknown variant `" + std::string(text) + "`, expected " + expected);
}

Read<std::vector<std::string>> read_string_list(std::string_view text) {
  auto document = kiv::base::parse_json_strict(text);
  if (!document) return err(document.error().to_string());
  if (!document->is_array()) return err("invalid type: " + describe(*document) + ", expected a sequence");
  std::vector<std::string> items;
  items.reserve(document->size());
  for (const auto& element : *document) {
    if (!element.is_string()) return err("invalid type: " + describe(element) + ", expected a string");
    items.push_back(element.get<std::string>());
  }
  return items;
}

std::string write_float(double value) { return kiv::base::format_json_number(value); }

std::string write_string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    kiv::base::append_json_string(out, items[i]);
  }
  out += ']';
  return out;
}

kiv::base::cli::ValueCheck float_check() {
  return [](const std::string& value) -> std::optional<std::string> {
    auto parsed = read_float(value);
    if (!parsed) return parsed.error();
    return std::nullopt;
  };
}

kiv::base::cli::ValueCheck click_count_check() {
  return [](const std::string& value) -> std::optional<std::string> {
    auto parsed = read_unsigned(value, std::numeric_limits<std::uint64_t>::max());
    if (!parsed) return parsed.error();
    if (*parsed < 1 || *parsed > 255) return value + " is not in 1..=255";
    return std::nullopt;
  };
}

}  // namespace kiv::cli_invoke::arguments
