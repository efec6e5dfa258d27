// Duration and Timestamp texts of the JSON form.
#include <cstdio>

#include "kiv/api_proto/json.hpp"
#include "kiv/base/parse_int.hpp"

namespace kiv::api_proto::json {
namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

constexpr std::int64_t kFirstSecond = -62135596800;  // 0001-01-01T00:00:00
constexpr std::int64_t kLastSecond = 253402300799;   // 9999-12-31T23:59:59

}  // namespace

std::string duration_text(std::int64_t seconds, std::int32_t nanos) {
  std::string out;
  if (seconds < 0 || nanos < 0) out.push_back('-');
  std::uint64_t whole = seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  out += std::to_string(whole);
  if (nanos != 0) {
    std::uint32_t fraction = nanos < 0 ? 0u - static_cast<std::uint32_t>(nanos) : static_cast<std::uint32_t>(nanos);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09u", fraction);
    std::string text = digits;
    while (!text.empty() && text.back() == '0') text.pop_back();
    out += "." + text;
  }
  out.push_back('s');
  return out;
}

base::Result<std::string> timestamp_text(std::int64_t seconds, std::int32_t nanos) {
  if (nanos < 0) return base::err("negative nanos in Timestamp");
  if (nanos > 999999999 || seconds < kFirstSecond || seconds > kLastSecond) return base::err("timestamp out of range");
  std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  std::int64_t rest = seconds - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(year), month, day,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest % 3600 / 60),
                static_cast<long long>(rest % 60));
  std::string out = text;
  if (nanos != 0) {
    char fraction[16];
    if (nanos % 1000000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%03d", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%06d", nanos / 1000);
    } else {
      std::snprintf(fraction, sizeof fraction, ".%09d", nanos);
    }
    out += fraction;
  }
  out += "+00:00";
  return out;
}

base::Result<DurationValue> parse_duration(std::string_view text) {
  if (!text.empty() && text.back() == 's') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::string_view whole = text, fraction;
  if (auto point = text.find('.'); point != std::string_view::npos) {
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  auto seconds = base::parse_i64(whole);
  if (!seconds) return base::err(std::move(seconds).error());
  DurationValue value{seconds.value(), 0};
  if (text.find('.') != std::string_view::npos) {
    if (fraction.size() > 9) return base::err("duration fractional part exceeds 9 digits (nanosecond precision)");
    std::string padded(fraction);
    padded.resize(9, '0');
    auto nanos = base::parse_i32(padded);
    if (!nanos) return base::err(std::move(nanos).error());
    value.nanos = nanos.value();
  }
  if (negative) {
    // Wrapping, so that "--9223372036854775808" cannot overflow.
    value.seconds = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value.seconds));
    value.nanos = static_cast<std::int32_t>(0 - static_cast<std::uint32_t>(value.nanos));
  }
  return value;
}

}  // namespace kiv::api_proto::json
