#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kiv/base/duration.hpp"

namespace kiv::base {
namespace {

TEST(Duration, DebugFormatTable) {
  struct Case {
    Duration value;
    std::string text;
  };
  for (const Case& c : {
           Case{Duration::zero(), "0ns"},
           Case{Duration::from_nanos(7), "7ns"},
           Case{Duration::from_nanos(999), "999ns"},
           Case{Duration::from_micros(10), "10\xC2\xB5s"},
           Case{Duration::from_nanos(10500), "10.5\xC2\xB5s"},
           Case{Duration::from_millis(250), "250ms"},
           Case{Duration::from_nanos(1'000'001), "1.000001ms"},
           Case{Duration::from_millis(1500), "1.5s"},
           Case{Duration::from_secs(60), "60s"},
           Case{Duration{1, 1}, "1.000000001s"},
           Case{Duration::max(), "18446744073709551615.999999999s"},
       }) {
    EXPECT_EQ(format_duration_debug(c.value), c.text);
  }
}

TEST(Duration, MillisecondsCheckedAgainstTheUnsigned64Range) {
  EXPECT_EQ(Duration::from_millis(1234), (Duration{1, 234'000'000}));
  EXPECT_EQ((Duration{1, 999'999}).checked_millis(), 1000u);
  EXPECT_EQ(Duration::from_millis(UINT64_MAX).checked_millis(), UINT64_MAX);
  // 18446744073709551 s and 615 ms is the largest that fits; 616 ms does not.
  EXPECT_EQ((Duration{18446744073709551ull, 615'000'000}).checked_millis(), UINT64_MAX);
  EXPECT_EQ((Duration{18446744073709551ull, 616'000'000}).checked_millis(), std::nullopt);
  EXPECT_EQ((Duration{18446744073709552ull, 0}).checked_millis(), std::nullopt);
  EXPECT_EQ((Duration{18446744073709552ull, 0}).saturating_millis(), UINT64_MAX);
}

TEST(Duration, SecondsFromDoubleRoundToNearestNanosecondTiesToEven) {
  EXPECT_EQ(Duration::from_secs_f64(1.5), (Duration{1, 500'000'000}));
  EXPECT_EQ(Duration::from_secs_f64(0.0), Duration::zero());
  EXPECT_EQ(Duration::from_secs_f64(2.9999999999), (Duration{3, 0}));
  // 2^-31 s is 0.4656612873077392578125 ns: rounds down; 3 * 2^-31 rounds up.
  EXPECT_EQ(Duration::from_secs_f64(std::ldexp(1.0, -31)), Duration::zero());
  EXPECT_EQ(Duration::from_secs_f64(std::ldexp(3.0, -31)), Duration::from_nanos(1));
  // 2^-10 s is exactly 976562.5 ns and 3 * 2^-10 s 2929687.5 ns: ties go to the even neighbour.
  EXPECT_EQ(Duration::from_secs_f64(std::ldexp(1.0, -10)), Duration::from_nanos(976562));
  EXPECT_EQ(Duration::from_secs_f64(std::ldexp(3.0, -10)), Duration::from_nanos(2929688));
  EXPECT_EQ(Duration::from_secs_f64(7 + std::ldexp(1.0, -10)), (Duration{7, 976562}));
  EXPECT_EQ(Duration::from_secs_f64(-1.0), std::nullopt);
  EXPECT_EQ(Duration::from_secs_f64(std::nan("")), std::nullopt);
  EXPECT_EQ(Duration::from_secs_f64(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(Duration::from_secs_f64(18446744073709551616.0), std::nullopt);
}

TEST(Duration, ArithmeticSaturates) {
  EXPECT_EQ(Duration::from_millis(700).saturating_add(Duration::from_millis(800)), Duration::from_millis(1500));
  EXPECT_EQ(Duration::max().saturating_add(Duration::from_nanos(1)), Duration::max());
  EXPECT_EQ((Duration{UINT64_MAX, 600'000'000}).saturating_add(Duration::from_millis(500)), Duration::max());
  EXPECT_EQ(Duration::from_millis(1500).saturating_sub(Duration::from_millis(700)), Duration::from_millis(800));
  EXPECT_EQ(Duration::from_millis(1).saturating_sub(Duration::from_secs(1)), Duration::zero());
}

TEST(Duration, ChronoConversionsSaturate) {
  EXPECT_EQ(Duration::from_millis(1500).to_chrono(), std::chrono::milliseconds(1500));
  EXPECT_EQ(Duration::max().to_chrono(), std::chrono::nanoseconds::max());
  EXPECT_EQ(Duration::from_chrono(std::chrono::seconds(-3)), Duration::zero());
  EXPECT_EQ(Duration::from_chrono(std::chrono::microseconds(2'000'001)), (Duration{2, 1000}));
  EXPECT_LT(Duration::from_millis(999), Duration::from_secs(1));
}

}  // namespace
}  // namespace kiv::base
