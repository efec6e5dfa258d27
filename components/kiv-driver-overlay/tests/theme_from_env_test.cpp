#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "kiv/driver_overlay/theme.hpp"
#include "theme_env.hpp"

namespace kiv::driver_overlay {
namespace {

using kiv::driver_overlay_common::Color;
using kiv::driver_overlay_common::OverlayTheme;

TEST(ThemeFromEnv, UnsetMeansNoTheme) {
  ScopedThemeVariable variable(std::nullopt);
  auto theme = theme_from_env();
  ASSERT_TRUE(theme.ok());
  EXPECT_FALSE(theme.value().has_value());
}

TEST(ThemeFromEnv, ReadsTheVariableAnewOnEveryCall) {
  ScopedThemeVariable variable(std::string("{}"));
  auto empty = theme_from_env();
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), OverlayTheme{});
  ::setenv("KIV_OVERLAY_THEME", R"({"outline_color":"#ff0000"})", 1);
  auto red = theme_from_env();
  ASSERT_TRUE(red.ok()) << red.error().to_string();
  EXPECT_EQ(red.value()->outline_color, (Color{1, 0, 0, 1}));
}

struct EnvRefusal {
  const char* name;
  std::string value;
  std::string error;  // the whole display text
};

void PrintTo(const EnvRefusal& c, std::ostream* os) { *os << c.name; }

class ThemeFromEnvRefusal : public ::testing::TestWithParam<EnvRefusal> {};

TEST_P(ThemeFromEnvRefusal, IsAnInvalidThemePrefixedWithTheVariable) {
  ScopedThemeVariable variable(GetParam().value);
  auto theme = theme_from_env();
  ASSERT_FALSE(theme.ok());
  EXPECT_EQ(theme.error().kind, OverlayError::Kind::InvalidTheme);
  EXPECT_EQ(theme.error().to_string(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeFromEnvRefusal,
    ::testing::Values(
        EnvRefusal{"empty", "",
                   "invalid overlay theme: KIV_OVERLAY_THEME: EOF while parsing a value at line 1 column 0"},
        EnvRefusal{"open_brace", "{",
                   "invalid overlay theme: KIV_OVERLAY_THEME: EOF while parsing an object at line 1 column 1"},
        EnvRefusal{"alpha_two", R"({"outline_color":{"red":1,"green":0,"blue":0,"alpha":2}})",
                   "invalid overlay theme: KIV_OVERLAY_THEME: outline_color channels must be finite and between 0 and 1"},
        EnvRefusal{"number_colour", R"({"status_background":5})",
                   "invalid overlay theme: KIV_OVERLAY_THEME: data did not match any variant of untagged enum Input "
                   "at line 1 column 22"},
        EnvRefusal{"blank_svg", R"({"cursor_image":{"kind":"svg","source":"   "}})",
                   "invalid overlay theme: KIV_OVERLAY_THEME: cursor_image SVG must be non-empty and at most 256 KiB"},
        EnvRefusal{"shadow_blur_first",
                   R"({"cursor_shadow":{"color":[0,0,0,2],"blur_radius":-1,"offset_x":0,"offset_y":0}})",
                   "invalid overlay theme: KIV_OVERLAY_THEME: shadow requires finite offsets and a finite "
                   "non-negative blur radius"},
        EnvRefusal{"not_unicode", "{\"outline_color\":\"\xff\"}",
                   "invalid overlay theme: KIV_OVERLAY_THEME: environment variable was not valid unicode: "
                   "\"{\\\"outline_color\\\":\\\"\\xFF\\\"}\""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(OverlayError, DisplayTextsByKind) {
  EXPECT_EQ(OverlayError::invalid_theme("x").to_string(), "invalid overlay theme: x");
  EXPECT_EQ(OverlayError::unavailable("x").to_string(), "overlay unavailable: x");
  EXPECT_EQ(OverlayError::backend_failed("x").to_string(), "overlay backend failed: x");
}

}  // namespace
}  // namespace kiv::driver_overlay
