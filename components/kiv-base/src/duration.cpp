#include <cmath>
#include <limits>

#include "kiv/base/duration.hpp"

namespace kiv::base {
namespace {

__extension__ using U128 = unsigned __int128;

// fraction (0 <= fraction < 1) times 1e9, rounded to nearest, ties to even,
// computed exactly on the binary value.
std::uint64_t fraction_to_nanos(double fraction) {
  if (fraction == 0) return 0;
  int exponent = 0;
  double mantissa = std::frexp(fraction, &exponent);  // fraction = mantissa * 2^exponent
  auto m = static_cast<U128>(std::ldexp(mantissa, 53));
  int shift = 53 - exponent;  // fraction = m / 2^shift, shift > 53
  if (shift >= 120) return 0;
  U128 scaled = m * 1'000'000'000u;
  U128 quotient = scaled >> shift;
  U128 remainder = scaled - (quotient << shift);
  U128 half = static_cast<U128>(1) << (shift - 1);
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  return static_cast<std::uint64_t>(quotient);
}

}  // namespace

std::optional<Duration> Duration::from_secs_f64(double secs) {
  if (!std::isfinite(secs) || secs < 0) return std::nullopt;
  // 2^64 seconds: every double below it has an integral part that fits.
  constexpr double kLimit = 18446744073709551616.0;
  if (secs >= kLimit) return std::nullopt;
  double whole = std::floor(secs);
  auto result = Duration{static_cast<std::uint64_t>(whole), 0};
  std::uint64_t ns = fraction_to_nanos(secs - whole);  // exact: no rounding in the subtraction
  if (ns >= kNanosPerSec) {
    if (result.secs == UINT64_MAX) return std::nullopt;
    ++result.secs;
  } else {
    result.nanos = static_cast<std::uint32_t>(ns);
  }
  return result;
}

std::optional<std::uint64_t> Duration::checked_millis() const {
  std::uint64_t ms;
  if (__builtin_mul_overflow(secs, std::uint64_t{1000}, &ms)) return std::nullopt;
  if (__builtin_add_overflow(ms, std::uint64_t{nanos / 1'000'000}, &ms)) return std::nullopt;
  return ms;
}

std::uint64_t Duration::saturating_millis() const { return checked_millis().value_or(UINT64_MAX); }

std::chrono::nanoseconds Duration::to_chrono() const {
  using Rep = std::chrono::nanoseconds::rep;
  constexpr auto kMax = std::numeric_limits<Rep>::max();
  if (secs > static_cast<std::uint64_t>(kMax / kNanosPerSec)) return std::chrono::nanoseconds(kMax);
  Rep ns = static_cast<Rep>(secs) * kNanosPerSec;
  if (ns > kMax - nanos) return std::chrono::nanoseconds(kMax);
  return std::chrono::nanoseconds(ns + nanos);
}

Duration Duration::saturating_add(Duration other) const {
  Duration sum;
  if (__builtin_add_overflow(secs, other.secs, &sum.secs)) return max();
  std::uint32_t n = nanos + other.nanos;
  if (n >= kNanosPerSec) {
    n -= kNanosPerSec;
    if (sum.secs == UINT64_MAX) return max();
    ++sum.secs;
  }
  sum.nanos = n;
  return sum;
}

Duration Duration::saturating_sub(Duration other) const {
  if (*this <= other) return zero();
  Duration diff{secs - other.secs, 0};
  if (nanos >= other.nanos) {
    diff.nanos = nanos - other.nanos;
  } else {
    --diff.secs;
    diff.nanos = nanos + kNanosPerSec - other.nanos;
  }
  return diff;
}

namespace {

// integer part, then the fraction (digits of `fraction` below `divisor`
// scale) without trailing zeros.
std::string decimal(std::uint64_t integer, std::uint32_t fraction, std::uint32_t scale) {
  std::string out = std::to_string(integer);
  if (fraction == 0) return out;
  out.push_back('.');
  for (std::uint32_t unit = scale / 10; fraction != 0 && unit != 0; unit /= 10) {
    out.push_back(static_cast<char>('0' + fraction / unit));
    fraction %= unit;
  }
  return out;
}

}  // namespace

std::string format_duration_debug(Duration d) {
  if (d.secs > 0) return decimal(d.secs, d.nanos, Duration::kNanosPerSec) + "s";
  if (d.nanos >= 1'000'000) return decimal(d.nanos / 1'000'000, d.nanos % 1'000'000, 1'000'000) + "ms";
  if (d.nanos >= 1'000) return decimal(d.nanos / 1'000, d.nanos % 1'000, 1'000) + "\xC2\xB5s";
  return std::to_string(d.nanos) + "ns";
}

}  // namespace kiv::base
