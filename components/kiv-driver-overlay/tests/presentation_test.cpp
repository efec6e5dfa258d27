#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/driver_overlay/presentation.hpp"
#include "fake_windows.hpp"
#include "theme_env.hpp"

namespace kiv::driver_overlay {
namespace {

namespace common = kiv::driver_overlay_common;
using kiv::base::Duration;

// Records the overlays it is asked to show and answers as programmed.
struct RecordingShow {
  std::vector<common::Overlay> shown;
  std::vector<common::ShowOptions> options;
  std::optional<std::string> failure;

  OverlayShow as_show() {
    return [this](const common::Overlay& overlay, const common::ShowOptions& show_options)
               -> kiv::base::Status<std::string> {
      shown.push_back(overlay);
      options.push_back(show_options);
      if (failure) return kiv::base::err(*failure);
      return kiv::base::Ok{};
    };
  }
};

OverlaySwitch switch_value(kiv::base::Result<bool, std::string> value) {
  return [value] { return value; };
}

const std::string kInvalidSwitch =
    "display.capture received invalid --overlay value \"no\": provided string was not `true` or `false`";

common::Overlay layers(std::size_t count) {
  common::Overlay overlay;
  for (std::size_t k = 0; k < count; ++k) overlay.layers.emplace_back(common::Status{{0, 0}, "s", {}});
  return overlay;
}

TEST(PresentOverlay, DryRunIsDisabledWithoutReadingTheSwitch) {
  RecordingShow show;
  bool read = false;
  auto status = present_overlay(
      true,
      [&read]() -> kiv::base::Result<bool, std::string> {
        read = true;
        return kiv::base::err(kInvalidSwitch);
      },
      show.as_show(), layers(1), presentation_options(kCaptureOverlayHold));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), OverlayStatus::disabled());
  EXPECT_FALSE(read);
  EXPECT_TRUE(show.shown.empty());
}

TEST(PresentOverlay, SwitchOffIsDisabled) {
  RecordingShow show;
  auto status = present_overlay(false, switch_value(false), show.as_show(), layers(1),
                                presentation_options(kCaptureOverlayHold));
  EXPECT_EQ(status.value(), OverlayStatus::disabled());
  EXPECT_TRUE(show.shown.empty());
}

TEST(PresentOverlay, InvalidSwitchFailsWithItsMessage) {
  RecordingShow show;
  auto status = present_overlay(false, switch_value(kiv::base::err(kInvalidSwitch)), show.as_show(), layers(1),
                                presentation_options(kCaptureOverlayHold));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), kInvalidSwitch);
  EXPECT_TRUE(show.shown.empty());
}

TEST(PresentOverlay, ShownCountsTheLayersHandedOver) {
  for (std::size_t count : {1u, 3u}) {
    RecordingShow show;
    auto options = presentation_options(kTextClickOverlayHold);
    auto status = present_overlay(false, switch_value(true), show.as_show(), layers(count), options);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value(), OverlayStatus::shown(count));
    ASSERT_EQ(show.shown.size(), 1u);
    EXPECT_EQ(show.shown[0], layers(count));
    EXPECT_EQ(show.options[0], options);
  }
}

TEST(PresentOverlay, AFailedShowIsUnavailableWithItsText) {
  RecordingShow show;
  show.failure = "invalid overlay theme: KIV_OVERLAY_THEME: x";
  auto status = present_overlay(false, switch_value(true), show.as_show(), layers(2),
                                presentation_options(kCaptureOverlayHold));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), OverlayStatus::unavailable("invalid overlay theme: KIV_OVERLAY_THEME: x"));
}

TEST(PresentOverlay, ThroughTheFacadeReportsTheLayersShown) {
  ScopedThemeVariable variable(std::nullopt);
  fake_windows();
  auto status = present_overlay(false, switch_value(true), facade_show(), capture_overlay({0, 0, 1280, 800}),
                                presentation_options(kCaptureOverlayHold));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value().report_value(), "shown (1 layers)");
}

TEST(PresentOverlay, ThroughTheFacadeReportsAThemeError) {
  ScopedThemeVariable variable(std::string("{"));
  auto status = present_overlay(false, switch_value(true), facade_show(), capture_overlay({0, 0, 1280, 800}),
                                presentation_options(kCaptureOverlayHold));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value().report_value(),
            "unavailable: invalid overlay theme: KIV_OVERLAY_THEME: EOF while parsing an object at line 1 column 1");
}

TEST(OverlayStatus, ReportValues) {
  EXPECT_EQ(OverlayStatus::disabled().report_value(), "disabled");
  EXPECT_EQ(OverlayStatus::shown(1).report_value(), "shown (1 layers)");
  EXPECT_EQ(OverlayStatus::shown(3).report_value(), "shown (3 layers)");
  EXPECT_EQ(OverlayStatus::unavailable("overlay backend failed: b").report_value(),
            "unavailable: overlay backend failed: b");
  EXPECT_STREQ(kOverlayReportLabel, "Overlay");
}

TEST(PresentationOptions, MoveFor120MsAndRemoveAfterTheHold) {
  auto options = presentation_options(Duration::from_millis(420));
  EXPECT_EQ(options.motion.duration, Duration::from_millis(120));
  EXPECT_EQ(options.motion.easing, common::Easing::EaseInOutExpo);
  EXPECT_EQ(options.lifecycle.removal, common::Removal{common::AutoRemoveAfter{Duration::from_millis(420)}});
  EXPECT_EQ(kCaptureOverlayHold, Duration::from_millis(180));
  EXPECT_EQ(kTextMatchOverlayHold, Duration::from_millis(420));
  EXPECT_EQ(kTextClickOverlayHold, Duration::from_millis(240));
}

TEST(CaptureOverlay, IsOneCaptureFrameAroundTheBounds) {
  auto overlay = capture_overlay({10, 20, 300, 200});
  ASSERT_EQ(overlay.layers.size(), 1u);
  const auto& outline = std::get<common::Outline>(overlay.layers[0]);
  EXPECT_EQ(outline.rect, (common::Rect{10, 20, 300, 200}));
  EXPECT_EQ(outline.style, common::capture_frame_outline_style());
  EXPECT_FALSE(outline.label_visible);
}

}  // namespace
}  // namespace kiv::driver_overlay
