#include <string>

#include <gtest/gtest.h>

#include "kiv/driver_overlay/overlay.hpp"
#include "kiv/driver_overlay/presentation.hpp"
#include "theme_env.hpp"

namespace kiv::driver_overlay {
namespace {

namespace common = kiv::driver_overlay_common;

constexpr const char* kUnavailable = "overlay unavailable: the overlay renderer is not built yet";

TEST(Show, AnswersUnavailableWithoutARenderer) {
  for (const char* theme : {"", "{}", R"({"outline_color":"#ff0000"})"}) {
    ScopedThemeVariable variable(*theme == '\0' ? std::nullopt : std::optional<std::string>(theme));
    auto overlay = capture_overlay({0, 0, 100, 100});
    auto shown = show(overlay, presentation_options(kCaptureOverlayHold));
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().kind, OverlayError::Kind::Unavailable);
    EXPECT_EQ(shown.error().to_string(), kUnavailable);
    EXPECT_EQ(overlay, capture_overlay({0, 0, 100, 100}));
  }
}

TEST(Show, ReadsTheThemeFirst) {
  ScopedThemeVariable variable(std::string("{"));
  auto shown = show(common::Overlay{}, presentation_options(kCaptureOverlayHold));
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().kind, OverlayError::Kind::InvalidTheme);
  EXPECT_TRUE(shown.error().to_string().starts_with("invalid overlay theme: KIV_OVERLAY_THEME: "))
      << shown.error().to_string();
}

TEST(Remove, AnswersUnavailableWithoutARenderer) {
  auto removed = remove();
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().to_string(), kUnavailable);
}

}  // namespace
}  // namespace kiv::driver_overlay
