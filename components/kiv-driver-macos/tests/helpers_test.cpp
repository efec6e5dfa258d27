// The shared helpers of the native layer.

#include "native/helpers.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace kiv::driver_macos::native {
namespace {

struct SanitizeCase {
  const char* name;
  std::string text;
  std::string expected;
};

void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }

class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(Sanitize, MakesOneCleanLine) {
  EXPECT_EQ(nativeSanitize(GetParam().text), GetParam().expected);
  EXPECT_EQ(nativeSanitize(std::optional<std::string>(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sanitize,
    ::testing::Values(SanitizeCase{"mixed_breaks", "\t a\r\nb \n", "a  b"}, SanitizeCase{"empty", "", ""},
                      SanitizeCase{"only_space", " \t\r\n\v\f", ""}, SanitizeCase{"inner_runs_kept", "a   b", "a   b"},
                      SanitizeCase{"inner_tab_becomes_space", "a\tb", "a b"},
                      SanitizeCase{"unicode_spaces_trimmed", "\u00a0\u3000x y\u2028\u0085\u2009", "x y"},
                      SanitizeCase{"inner_unicode_space_kept", "x\u00a0y", "x\u00a0y"},
                      SanitizeCase{"other_text_untouched", "Grüße 👋 e\u0301", "Grüße 👋 e\u0301"},
                      SanitizeCase{"nul_is_not_space", std::string("\0a", 2), std::string("\0a", 2)}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(Sanitize, AbsentIsEmpty) { EXPECT_EQ(nativeSanitize(std::optional<std::string>()), ""); }

TEST(NowIso8601, IsWholeSecondsInUtc) {
  std::time_t before = std::time(nullptr);
  std::string stamp = nativeNowIso8601();
  std::time_t after = std::time(nullptr);
  ASSERT_TRUE(std::regex_match(stamp, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"))) << stamp;
  std::tm parsed{};
  ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed), nullptr);
  std::time_t seconds = timegm(&parsed);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

TEST(ActionResponses, OkHasNoTextsAndErrorHasBoth) {
  EXPECT_EQ(nativeActionOk(), (NativeActionResponse{true, std::nullopt, std::nullopt}));
  EXPECT_EQ(nativeActionError("failed to x", "retry x"), (NativeActionResponse{false, "failed to x", "retry x"}));
}

}  // namespace
}  // namespace kiv::driver_macos::native
