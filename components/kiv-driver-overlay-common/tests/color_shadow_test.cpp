#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "kiv/driver_overlay_common/style.hpp"

namespace kiv::driver_overlay_common {
namespace {

struct ColorCase {
  std::string text;
  Color expected;
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.text; }

class ColorParse : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorParse, ReadsChannelsAsFractionsOf255) {
  auto color = Color::from_str(GetParam().text);
  ASSERT_TRUE(color.ok()) << color.error();
  EXPECT_EQ(color.value(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ColorParse,
                         ::testing::Values(ColorCase{"#00ff00", {0, 1, 0, 1}},
                                           ColorCase{"00FF0080", {0, 1, 0, 128 / 255.0}},
                                           ColorCase{"#ABCDEF", {0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0, 1}},
                                           ColorCase{"#abcdef", {0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0, 1}},
                                           ColorCase{"#000000ff", {0, 0, 0, 1}}),
                         [](const auto& case_info) { return "case" + std::to_string(case_info.index); });

class ColorRefusal : public ::testing::TestWithParam<std::string> {};

TEST_P(ColorRefusal, FailsWithTheFormatText) {
  auto color = Color::from_str(GetParam());
  ASSERT_FALSE(color.ok());
  EXPECT_EQ(color.error(), "expected #RRGGBB or #RRGGBBAA");
}

INSTANTIATE_TEST_SUITE_P(Texts, ColorRefusal,
                         ::testing::Values("", "#", "#abc", "##00ff00", " 00ff00", "00ff00 ", "#00ff0", "#00ff00g0",
                                           "#0000000", "#00ff00ff0", "+0ff00"));

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const Color kGrey{0.5, 0.5, 0.5, 0.5};

struct ShadowCase {
  const char* name;
  Shadow shadow;
  const char* error;  // nullptr: valid
};

void PrintTo(const ShadowCase& c, std::ostream* os) { *os << c.name; }

class ShadowCheck : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(ShadowCheck, ChecksBlurAndOffsetsBeforeColour) {
  auto valid = GetParam().shadow.validate();
  if (GetParam().error == nullptr) {
    EXPECT_TRUE(valid.ok()) << valid.error();
  } else {
    ASSERT_FALSE(valid.ok());
    EXPECT_EQ(valid.error(), GetParam().error);
  }
}

constexpr const char* kBlur = "shadow requires finite offsets and a finite non-negative blur radius";
constexpr const char* kChannels = "shadow color channels must be finite and between 0 and 1";

INSTANTIATE_TEST_SUITE_P(
    Shadows, ShadowCheck,
    ::testing::Values(ShadowCase{"zero_blur", {kGrey, 0, 0, 2}, nullptr},
                      ShadowCase{"negative_zero_blur", {kGrey, -0.0, 0, 2}, nullptr},
                      ShadowCase{"channel_ends", {{0, 1, 0, 1}, 8, -3, 2}, nullptr},
                      ShadowCase{"negative_blur", {kGrey, -1, 0, 2}, kBlur},
                      ShadowCase{"nan_blur_before_bad_alpha", {{0, 0, 0, 2}, kNan, 0, 2}, kBlur},
                      ShadowCase{"infinite_offset_x", {kGrey, 1, kInf, 0}, kBlur},
                      ShadowCase{"nan_offset_y", {kGrey, 1, 0, kNan}, kBlur},
                      ShadowCase{"alpha_above_one", {{0, 0, 0, 1.5}, 8, 0, 2}, kChannels},
                      ShadowCase{"negative_red", {{-0.1, 0, 0, 1}, 8, 0, 2}, kChannels},
                      ShadowCase{"nan_blue", {{0, 0, kNan, 1}, 8, 0, 2}, kChannels}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(StyleDefaults, MatchTheSharedLook) {
  OutlineStyle outline;
  EXPECT_EQ(outline.stroke.color, (Color{0, 0.608, 0.651, 1}));
  EXPECT_EQ(outline.stroke.width, 3);
  EXPECT_EQ(outline.padding, Insets{});
  EXPECT_EQ(outline.corner_radius, 8);

  CursorStyle cursor;
  EXPECT_EQ(cursor.label_foreground, (Color{1, 1, 1, 1}));
  EXPECT_EQ(cursor.label_background, (Color{0, 0.608, 0.651, 1}));
  EXPECT_EQ(cursor.label_padding, (Insets{3, 8, 3, 8}));
  EXPECT_EQ(cursor.label_corner_radius, 999);
  EXPECT_EQ(cursor.sprite_size, 24);
  EXPECT_EQ(cursor.label_gap, 6);
  EXPECT_FALSE(cursor.shadow.has_value());

  StatusStyle status;
  EXPECT_EQ(status.foreground, (Color{1, 1, 1, 1}));
  EXPECT_EQ(status.background, (Color{0, 0.608, 0.651, 0.88}));
  EXPECT_EQ(status.padding, (Insets{7, 12, 7, 12}));
  EXPECT_EQ(status.corner_radius, 9);
}

}  // namespace
}  // namespace kiv::driver_overlay_common
