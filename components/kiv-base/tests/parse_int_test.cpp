#include <gtest/gtest.h>

#include "kiv/base/parse_int.hpp"

namespace kiv::base {
namespace {

TEST(ParseInt, ReadsSignedDecimalsWithTheFourTexts) {
  struct Case {
    const char* text;
    std::int64_t value;
    const char* error;
  } cases[] = {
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
  for (const auto& c : cases) {
    auto result = parse_i64(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << c.text;
      EXPECT_EQ(result.value(), c.value);
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error(), c.error) << c.text;
    }
  }
}

TEST(ParseInt, ThirtyTwoBitBounds) {
  EXPECT_EQ(parse_i32("-2147483648").value(), INT32_MIN);
  EXPECT_EQ(parse_i32("500000000").value(), 500000000);
  EXPECT_EQ(parse_i32("2147483648").error(), "number too large to fit in target type");
  EXPECT_EQ(parse_i32("-2147483649").error(), "number too small to fit in target type");
  EXPECT_EQ(parse_i32("99999999999999999999").error(), "number too large to fit in target type");
}

}  // namespace
}  // namespace kiv::base
