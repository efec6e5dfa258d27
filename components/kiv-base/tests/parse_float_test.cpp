#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kiv/base/parse_float.hpp"

namespace kiv::base {
namespace {

TEST(ParseFloat, AcceptedForms) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0},         {"+1.5", 1.5},     {"-2", -2},        {"1.", 1},         {".5", 0.5},
      {"1e3", 1000},    {"2.5E-1", 0.25},  {"1e+2", 100},     {"inf", inf},      {"+Infinity", inf},
      {"-INF", -inf},   {"1e999", inf},    {"-1e999", -inf},  {"1e-999", 0},     {"0e999999999", 0},
  };
  for (const auto& c : cases) {
    auto result = parse_f64(c.text);
    ASSERT_TRUE(result) << c.text << ": " << result.error();
    EXPECT_EQ(result.value(), c.value) << c.text;
  }
  for (const char* text : {"nan", "NaN", "+nan", "-NAN"}) {
    auto result = parse_f64(text);
    ASSERT_TRUE(result) << text;
    EXPECT_TRUE(std::isnan(result.value())) << text;
  }
}

TEST(ParseFloat, RefusedFormsWithTheirTexts) {
  EXPECT_EQ(parse_f64("").error(), "cannot parse float from empty string");
  for (const char* text : {"+", "-", ".", "abc", "1e", "1e+", " 1", "1 ", "0x10", "1,5", "++1", "infinit", "nan1",
                           "1_000", "e5"}) {
    auto result = parse_f64(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), "invalid float literal") << text;
  }
}

}  // namespace
}  // namespace kiv::base
