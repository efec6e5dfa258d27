#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/driver_common/text.hpp"

namespace kiv::driver_common {
namespace {

struct TrimCase {
  std::string input;
  std::string trimmed;
};

TEST(UnicodeTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::vector<TrimCase> cases = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},            // no-break space, ideographic space
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},        // line and paragraph separators
      {"\xC2\x85" "a\xE2\x80\x8A", "a"},         // next line, hair space
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not white space
      {"\xC3\xA9 ", "\xC3\xA9"},
      {" \xFF ", "\xFF"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trim_unicode_whitespace(c.input), c.trimmed) << c.input;
    EXPECT_EQ(is_blank(c.input), c.trimmed.empty()) << c.input;
  }
}

struct LowerCase {
  std::string input;
  std::string lowered;
};

TEST(UnicodeLowercase, AppliesTheFullMappingWithFinalSigma) {
  const std::vector<LowerCase> cases = {
      {"", ""},
      {"SAVE Saved", "save saved"},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                          // Été
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ → οδος with final ς
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                            // ΣΑ: sigma not final
      {"\xCE\xA3", "\xCF\x83"},                                            // a lone sigma is not final
      {"A\xCE\xA3 B", "a\xCF\x82 b"},                                      // final before a space
      {"\xC4\xB0", "i\xCC\x87"},                                           // İ → i + combining dot
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                        // ẞ → ß
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                    // fullwidth A → fullwidth a
      {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},                                  // invalid byte → U+FFFD
  };
  for (const LowerCase& c : cases) EXPECT_EQ(to_unicode_lowercase(c.input), c.lowered) << c.input;
}

TEST(CharCount, CountsScalarValuesAndInvalidBytes) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 3u);  // é € 😀
  EXPECT_EQ(char_count("a\xFF\xE2\x82"), 4u);
}

struct IntCase {
  std::string input;
  std::int64_t value;
  std::string error;
};

TEST(ParseI64, AcceptsSignedDecimalAndNamesEachFailure) {
  const std::vector<IntCase> cases = {
      {"42", 42, ""},
      {"-7", -7, ""},
      {"+5", 5, ""},
      {"007", 7, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"", 0, "cannot parse integer from empty string"},
      {" 42", 0, "invalid digit found in string"},
      {"42 ", 0, "invalid digit found in string"},
      {"-", 0, "invalid digit found in string"},
      {"+", 0, "invalid digit found in string"},
      {"--1", 0, "invalid digit found in string"},
      {"1.0", 0, "invalid digit found in string"},
      {"9223372036854775808", 0, "number too large to fit in target type"},
      {"-9223372036854775809", 0, "number too small to fit in target type"},
      {"99999999999999999999x", 0, "number too large to fit in target type"},
      {"12x99999999999999999999", 0, "invalid digit found in string"},
  };
  for (const IntCase& c : cases) {
    auto parsed = parse_i64(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << c.input;
      EXPECT_EQ(*parsed, c.value) << c.input;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.input;
      EXPECT_EQ(parsed.error(), c.error) << c.input;
    }
  }
}

struct RoundCase {
  double value;
  std::string text;
};

TEST(FormatWholeTiesEven, RoundsHalvesToEven) {
  const std::vector<RoundCase> cases = {
      {2.5, "2"},        {3.5, "4"},    {124.5, "124"},        {125.5, "126"}, {0.5, "0"},
      {1.5, "2"},        {-2.5, "-2"},  {-0.4, "-0"},          {0.0, "0"},     {2.4999, "2"},
      {1e16, "10000000000000000"},      {100.0, "100"},        {-1440.0, "-1440"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const RoundCase& c : cases) EXPECT_EQ(format_whole_ties_even(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace kiv::driver_common
