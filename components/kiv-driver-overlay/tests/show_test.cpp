#include <string>

#include <gtest/gtest.h>

#include "fake_windows.hpp"
#include "kiv/driver_overlay/overlay.hpp"
#include "kiv/driver_overlay/presentation.hpp"
#include "theme_env.hpp"

namespace kiv::driver_overlay {
namespace {

namespace common = kiv::driver_overlay_common;

std::uint32_t pixel(const kiv::platform::OverlayImage& image, int x, int y) {
  return image.pixels[std::size_t(y) * image.width + x];
}

TEST(Show, DrawsTheThemedOverlayAndRemovesItAfterTheHold) {
  auto& windows = fake_windows();
  struct Case {
    std::optional<std::string> theme;
    std::uint32_t frame_pixel;  // premultiplied ARGB of the frame's left edge
  };
  // White at alpha 0.95 by default; red where the theme says so.
  for (const Case& c : {Case{std::nullopt, 0xf3f3f3f3u}, Case{std::string("{}"), 0xf3f3f3f3u},
                        Case{std::string(R"({"outline_color":"#ff0000"})"), 0xffff0000u}}) {
    ScopedThemeVariable variable(c.theme);
    auto overlay = capture_overlay({0, 0, 100, 100});
    auto shown = show(overlay, presentation_options(kCaptureOverlayHold));
    ASSERT_TRUE(shown.ok()) << shown.error().to_string();
    EXPECT_EQ(overlay, capture_overlay({0, 0, 100, 100}));
    auto window = windows.window_named("kiv-outline-0");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->shown);  // removed after its hold
    ASSERT_TRUE(window->last.image);
    EXPECT_EQ(window->last.image->width, 100);
    EXPECT_EQ(pixel(*window->last.image, 1, 50), c.frame_pixel);
    EXPECT_EQ(window->last.opacity, 1.0);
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

TEST(Show, AnswersUnavailableWhenTheDesktopCannotBeReached) {
  ScopedThemeVariable variable(std::nullopt);
  auto& windows = fake_windows();
  windows.connect_answer = kiv::platform::fail(kiv::platform::ErrorKind::unavailable, "cannot open X display (unset)");
  auto shown = show(capture_overlay({0, 0, 10, 10}), presentation_options(kCaptureOverlayHold));
  windows.connect_answer = kiv::platform::ok();
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().kind, OverlayError::Kind::Unavailable);
  EXPECT_EQ(shown.error().to_string(), "overlay unavailable: cannot open X display (unset)");
}

TEST(Show, AnOutlineOfNoWidthReachesTheNativeCheck) {
  ScopedThemeVariable variable(std::nullopt);
  fake_windows();
  common::Outline outline;
  outline.rect = {10, 10, 0, 20};
  auto shown = show(common::Overlay{}.with_layer(outline), presentation_options(kCaptureOverlayHold));
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().to_string(),
            "overlay backend failed: macos native overlay show_overlay_outline failed: overlay outline requires a "
            "finite positive size; recovery=check the selected target geometry");
}

TEST(Remove, HidesTheThreadsWindows) {
  ScopedThemeVariable variable(std::nullopt);
  auto& windows = fake_windows();
  common::ShowOptions manual;  // manual removal, no motion
  ASSERT_TRUE(show(common::Overlay{}.with_layer(common::Status{{5, 5}, "held", {}}), manual).ok());
  ASSERT_TRUE(windows.window_named("kiv-status-0"));
  EXPECT_TRUE(windows.window_named("kiv-status-0")->shown);
  ASSERT_TRUE(remove().ok());
  EXPECT_FALSE(windows.window_named("kiv-status-0")->shown);
}

TEST(Show, AMissingModuleIsUnavailableNamingEveryPathTried) {
  ScopedThemeVariable variable(std::nullopt);
  fake_windows();
  auto saved = kiv::driver_overlay_macos::overlay_module_candidates();
  kiv::driver_overlay_macos::set_overlay_module_candidates_for_testing({"/nonexistent/a.so", "/nonexistent/b.so"});
  auto shown = show(capture_overlay({0, 0, 10, 10}), presentation_options(kCaptureOverlayHold));
  auto presented = present_overlay(
      false, [] { return kiv::base::Result<bool, std::string>(true); }, facade_show(), capture_overlay({0, 0, 10, 10}),
      presentation_options(kCaptureOverlayHold));
  kiv::driver_overlay_macos::set_overlay_module_candidates_for_testing(saved);
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().kind, OverlayError::Kind::Unavailable);
  const std::string expected =
      "overlay unavailable: cannot load the overlay module (/nonexistent/a.so: /nonexistent: No such file or "
      "directory (os error 2); /nonexistent/b.so: /nonexistent: No such file or directory (os error 2))";
  EXPECT_EQ(shown.error().to_string(), expected);
  ASSERT_TRUE(presented.ok());
  EXPECT_EQ(presented.value().report_value(), "unavailable: " + expected);
}

}  // namespace
}  // namespace kiv::driver_overlay
