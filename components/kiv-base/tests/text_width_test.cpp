#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "kiv/base/text_width.hpp"

namespace kiv::base {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::size_t width;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DisplayWidthTest : public testing::TestWithParam<Case> {};

TEST_P(DisplayWidthTest, CountsColumns) {
  EXPECT_EQ(display_width(GetParam().text), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayWidthTest,
    testing::Values(
        Case{"empty", "", 0},
        Case{"ascii", "DEVICE ID", 9},
        Case{"latin_precomposed", "caf\xC3\xA9", 4},
        Case{"combining_acute", "cafe\xCC\x81", 4},
        Case{"cjk_ideographs", "日本語", 6},
        Case{"cjk_extension_b", "\xF0\xA0\x80\x80", 2},
        Case{"hangul_syllables", "한국", 4},
        Case{"hangul_conjoining_jamo", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 2},
        Case{"hiragana_katakana", "ひらカタ", 8},
        Case{"halfwidth_katakana", "\xEF\xBD\xB1", 1},
        Case{"fullwidth_latin", "\xEF\xBC\xA1\xEF\xBC\xA2", 4},
        Case{"ideographic_space", "\xE3\x80\x80", 2},
        Case{"emoji", "\xF0\x9F\x98\x80", 2},
        Case{"emoji_with_variation_selector", "\xE2\x9D\xA4\xEF\xB8\x8F", 1},
        Case{"watch_emoji_presentation", "\xE2\x8C\x9A", 2},
        Case{"zero_width_space_and_joiner", "a\xE2\x80\x8B" "b\xE2\x80\x8D", 2},
        Case{"soft_hyphen_visible", "\xC2\xAD", 1},
        Case{"controls", std::string("\t\r\x1b\x7f", 4), 0},
        Case{"nul_byte", std::string("a\0b", 3), 2},
        Case{"invalid_byte", "a\xFFz", 3},
        Case{"lone_continuation", "\x80\x80", 2},
        Case{"truncated_sequence_before_text", "\xE6\x97" "ab", 4},
        Case{"truncated_sequence_at_end", "ab\xE6\x97", 4},
        Case{"overlong_encoding", "\xC0\x80", 2},
        Case{"encoded_surrogate", "\xED\xA0\x80", 3},
        Case{"beyond_unicode", "\xF4\x90\x80\x80", 4}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

TEST(CodePointWidthTest, Boundaries) {
  EXPECT_EQ(code_point_width(U'A'), 1);
  EXPECT_EQ(code_point_width(0x10FF), 1);
  EXPECT_EQ(code_point_width(0x1100), 2);
  EXPECT_EQ(code_point_width(0x115F), 2);
  EXPECT_EQ(code_point_width(0x1160), 0);
  EXPECT_EQ(code_point_width(0x0300), 0);
  EXPECT_EQ(code_point_width(0x4E00), 2);
  EXPECT_EQ(code_point_width(0x9FFF), 2);
  EXPECT_EQ(code_point_width(0xA4D0), 1);
  EXPECT_EQ(code_point_width(0x3FFFD), 2);
  EXPECT_EQ(code_point_width(0xE0001), 0);
  EXPECT_EQ(code_point_width(0x10FFFF), 1);
}

}  // namespace
}  // namespace kiv::base
