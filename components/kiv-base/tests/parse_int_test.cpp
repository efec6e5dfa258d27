#include <gtest/gtest.h>

#include "kiv/base/parse_int.hpp"

namespace kiv::base {
namespace {

template <typename T>
struct Case {
  const char* text;
  T value;
  const char* error;  // null when the text is accepted
};

template <typename T, std::size_t N, typename Parse>
void expect_cases(const Case<T> (&cases)[N], Parse parse) {
  for (const auto& c : cases) {
    auto result = parse(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << c.text;
      EXPECT_EQ(result.value(), c.value);
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error(), c.error) << c.text;
    }
  }
}

TEST(ParseInt, ReadsSignedDecimalsWithTheFourTexts) {
  const Case<std::int64_t> cases[] = {
      {"0", 0, nullptr},
      {"+17", 17, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"", 0, "cannot parse integer from empty string"},
      {"-", 0, "invalid digit found in string"},
      {" 1", 0, "invalid digit found in string"},
      {"1m", 0, "invalid digit found in string"},
      {"9223372036854775808", 0, "number too large to fit in target type"},
      {"-9223372036854775809", 0, "number too small to fit in target type"},
  };
  expect_cases(cases, parse_i64);
}

TEST(ParseInt, ThirtyTwoBitBounds) {
  EXPECT_EQ(parse_i32("-2147483648").value(), INT32_MIN);
  EXPECT_EQ(parse_i32("500000000").value(), 500000000);
  EXPECT_EQ(parse_i32("2147483648").error(), "number too large to fit in target type");
  EXPECT_EQ(parse_i32("-2147483649").error(), "number too small to fit in target type");
  EXPECT_EQ(parse_i32("99999999999999999999").error(), "number too large to fit in target type");
}

TEST(ParseInt, ReadsUnsignedDecimalsWithAPlusButNoMinus) {
  const Case<std::uint64_t> cases[] = {
      {"0", 0, nullptr},
      {"+42", 42, nullptr},
      {"007", 7, nullptr},
      {"18446744073709551615", UINT64_MAX, nullptr},
      {"", 0, "cannot parse integer from empty string"},
      {"+", 0, "invalid digit found in string"},
      {"-1", 0, "invalid digit found in string"},
      {"-0", 0, "invalid digit found in string"},
      {"++1", 0, "invalid digit found in string"},
      {"1.5", 0, "invalid digit found in string"},
      {"1 ", 0, "invalid digit found in string"},
      {"18446744073709551616", 0, "number too large to fit in target type"},
      {"99999999999999999999999", 0, "number too large to fit in target type"},
  };
  expect_cases(cases, parse_u64);
}

TEST(ParseInt, UnsignedBoundsOfNarrowerTypes) {
  EXPECT_EQ(parse_u32("4294967295").value(), UINT32_MAX);
  EXPECT_EQ(parse_u32("4294967296").error(), "number too large to fit in target type");
  EXPECT_EQ(parse_u32("-5").error(), "invalid digit found in string");
  EXPECT_EQ(parse_unsigned("255", 255).value(), 255u);
  EXPECT_EQ(parse_unsigned("256", 255).error(), "number too large to fit in target type");
  // A digit above a small bound is too large, not a wrapped value.
  EXPECT_EQ(parse_unsigned("7", 5).error(), "number too large to fit in target type");
}

}  // namespace
}  // namespace kiv::base
