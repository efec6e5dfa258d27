#pragma once
// A span of time as whole seconds (unsigned 64-bit) plus nanoseconds, wide
// enough for every duration that the protocols and command lines carry.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace kiv::base {

struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // always below 1,000,000,000

  static constexpr std::uint32_t kNanosPerSec = 1'000'000'000;

  static constexpr Duration zero() { return {}; }
  static constexpr Duration max() { return {UINT64_MAX, kNanosPerSec - 1}; }
  static constexpr Duration from_secs(std::uint64_t secs) { return {secs, 0}; }
  static constexpr Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000};
  }
  static constexpr Duration from_micros(std::uint64_t us) {
    return {us / 1'000'000, static_cast<std::uint32_t>(us % 1'000'000) * 1000};
  }
  static constexpr Duration from_nanos(std::uint64_t ns) {
    return {ns / kNanosPerSec, static_cast<std::uint32_t>(ns % kNanosPerSec)};
  }
  // Seconds given as a double, rounded to the nearest nanosecond (ties to
  // even); nothing when negative, not finite or beyond max().
  static std::optional<Duration> from_secs_f64(double secs);
  // Negative chrono durations give zero.
  template <typename Rep, typename Period>
  static Duration from_chrono(std::chrono::duration<Rep, Period> d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return ns <= 0 ? Duration{} : from_nanos(static_cast<std::uint64_t>(ns));
  }

  bool is_zero() const { return secs == 0 && nanos == 0; }
  // secs * 1000 + nanos / 1,000,000 (rounded down), when it fits 64 bits.
  std::optional<std::uint64_t> checked_millis() const;
  std::uint64_t saturating_millis() const;
  double as_secs_f64() const { return static_cast<double>(secs) + nanos / 1e9; }
  // For sleeping and deadlines; saturates at the largest nanosecond count.
  std::chrono::nanoseconds to_chrono() const;

  Duration saturating_add(Duration other) const;
  Duration saturating_sub(Duration other) const;  // zero when other is larger

  friend auto operator<=>(const Duration&, const Duration&) = default;
  friend bool operator==(const Duration&, const Duration&) = default;
};

// The debug form: "1.5s", "250ms", "10.5µs", "0ns" (unit chosen by size,
// fraction written without trailing zeros).
std::string format_duration_debug(Duration d);

}  // namespace kiv::base
