// The controller with an injected clock and the fake window service.

#include <gtest/gtest.h>

#include <array>

#include "controller.hpp"
#include "kiv/platform/fake_overlay_windows.hpp"

namespace kiv::driver_overlay_macos::native {
namespace {

using kiv::platform::FakeOverlayWindows;

class FakeClock final : public ControllerClock {
 public:
  WallClock::time_point t = WallClock::time_point(std::chrono::seconds(1000));
  WallClock::time_point now() override { return t; }
  void sleep_until(WallClock::time_point when) override { t = std::max(t, when); }
};

struct Rig {
  FakeOverlayWindows windows;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Controller controller{windows, clock};
  double elapsed(WallClock::time_point since) const { return std::chrono::duration<double>(clock->t - since).count(); }
};

CursorRequest cursor(double x, double y, std::uint64_t ms, std::string id = "kiv-cursor-0") {
  CursorRequest r;
  r.cursor_id = std::move(id);
  r.x = x;
  r.y = y;
  r.duration_ms = ms;
  r.foreground = {1, 1, 1, 1};
  r.background = {0, 0.608, 0.651, 1};
  r.padding = {3, 8, 3, 8};
  return r;
}

OutlineRequest outline(std::uint64_t ms) {
  OutlineRequest r;
  r.layer_id = "kiv-outline-0";
  r.x = 10;
  r.y = 20;
  r.width = 100;
  r.height = 50;
  r.color = {0, 0.608, 0.651, 1};
  r.duration_ms = ms;
  return r;
}

TEST(Easing, ExponentialAndBezierCurves) {
  EXPECT_EQ(ease_in_out_expo(0), 0);
  EXPECT_EQ(ease_in_out_expo(0.5), 0.5);
  EXPECT_EQ(ease_in_out_expo(1), 1);
  EXPECT_NEAR(ease_in_out_expo(1e-12), 0.000488, 1e-6);
  for (double t : {0.1, 0.25, 0.4, 0.7}) EXPECT_NEAR(ease_in_out_expo(1 - t), 1 - ease_in_out_expo(t), 1e-12);
  EXPECT_EQ(ease_in_out(0), 0);
  EXPECT_NEAR(ease_in_out(0.5), 0.5, 1e-9);
  EXPECT_EQ(ease_in_out(1), 1);
  EXPECT_LT(ease_in_out(0.2), 0.2);  // slow start
}

TEST(Identifiers, VariantsAndFallbacks) {
  EXPECT_EQ(variant_from(" Human "), CursorVariant::You);
  EXPECT_EQ(variant_from("KIV_CLICK"), CursorVariant::KivClick);
  EXPECT_EQ(variant_from("pointer"), CursorVariant::Kiv);
  EXPECT_EQ(variant_from(""), CursorVariant::Kiv);
  EXPECT_EQ(normalize_id("   ", "kiv"), "kiv");
  EXPECT_EQ(normalize_id("", "outline"), "outline");
  EXPECT_EQ(normalize_id("\n a \t", "kiv"), "a");
}

TEST(Controller, MotionStartsAtThePointerThenAtTheLastTarget) {
  Rig rig;
  rig.windows.pointer_position = {0, 0};
  auto start = rig.clock->t;
  ASSERT_TRUE(rig.controller.move_overlay_cursor(cursor(300, 200, 300)).ok);
  EXPECT_GE(rig.elapsed(start), 0.3);
  auto window = rig.windows.window_named("kiv-cursor-0");
  ASSERT_TRUE(window);
  // No shadow, no label: the window's corner is 4 right of and below the point.
  EXPECT_EQ(window->frames.front().x, 4);
  EXPECT_EQ(window->last.x, 304);
  EXPECT_EQ(window->last.y, 204);
  EXPECT_GT(window->frames.size(), 10u);
  // Later frames only move the window: its image is drawn once.
  EXPECT_EQ(window->frames[3].image, window->frames[2].image);
  ASSERT_TRUE(rig.controller.hide_overlay_cursor().ok);
  EXPECT_FALSE(rig.windows.window_named("kiv-cursor-0")->shown);
  ASSERT_TRUE(rig.controller.move_overlay_cursor(cursor(100, 100, 100)).ok);
  window = rig.windows.window_named("kiv-cursor-0");
  std::size_t second = window->frames.size();
  EXPECT_TRUE(window->shown);
  ASSERT_TRUE(rig.controller.move_overlay_cursor(cursor(100, 100, 0)).ok);
  EXPECT_EQ(rig.windows.window_named("kiv-cursor-0")->frames.size(), second + 1);  // no motion: placed at once
  EXPECT_EQ(rig.windows.created(), 1);  // one window per identifier
}

TEST(Controller, ShadowInsetMovesTheWindowCorner) {
  Rig rig;
  auto request = cursor(100, 100, 0);
  request.shadow_enabled = true;
  request.shadow_color = {0, 0, 0, 0.5};
  request.shadow_blur_radius = 4;  // inset 12
  ASSERT_TRUE(rig.controller.move_overlay_cursor(request).ok);
  auto window = rig.windows.window_named("kiv-cursor-0");
  EXPECT_EQ(window->last.x, 92);
  EXPECT_EQ(window->last.image->width, 48);
}

TEST(Controller, FadesInFromAFractionToFullOpacity) {
  Rig rig;
  auto start = rig.clock->t;
  ASSERT_TRUE(rig.controller.show_overlay_outline(outline(250)).ok);
  EXPECT_GE(rig.elapsed(start), 0.25);
  auto window = rig.windows.window_named("kiv-outline-0");
  EXPECT_EQ(window->frames.front().opacity, kFadeStartAlpha);
  EXPECT_EQ(window->last.opacity, 1.0);
  EXPECT_EQ(window->last.image->width, 100);
  ASSERT_TRUE(rig.controller.show_overlay_outline(outline(0)).ok);
  EXPECT_EQ(rig.windows.window_named("kiv-outline-0")->frames.size(), window->frames.size() + 1);
}

TEST(Controller, RefusesWhatItCannotDraw) {
  Rig rig;
  auto flat = outline(0);
  flat.width = 0;
  auto answer = rig.controller.show_overlay_outline(flat);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.message, "overlay outline requires a finite positive size");
  EXPECT_EQ(answer.recovery, "check the selected target geometry");
  auto request = cursor(1, 1, 0);
  request.svg = "plain text";
  answer = rig.controller.move_overlay_cursor(request);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.message, "runtime cursor SVG could not be decoded by AppKit");
  EXPECT_EQ(rig.windows.created(), 0);
}

TEST(Controller, StatusBoxesSitAtTheirPointAndClampTheirColours) {
  Rig rig;
  StatusRequest request;
  request.layer_id = " ";
  request.x = 10;
  request.y = 20;
  request.text = "Ready";
  request.foreground = {1.7, 1, 1, 1};
  request.background = {0, 0.608, 0.651, 0.88};
  request.padding = {7, 12, 7, 12};
  ASSERT_TRUE(rig.controller.show_overlay_status(request).ok);
  auto window = rig.windows.window_named("status");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->last.x, 10);
  EXPECT_EQ(window->last.y, 20);
  EXPECT_EQ(rig.controller.statuses().at("status").view.foreground, (Rgba{1, 1, 1, 1}));
}

std::uint32_t alpha_at(const kiv::platform::OverlayImage& image, int x, int y) {
  return image.pixels.at(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) >> 24;
}

// The fake screen is 1440x900: a layer's image holds its part on it only.
TEST(Controller, ALayerIsDrawnOnlyWhereItLiesOnTheScreen) {
  Rig rig;
  auto request = outline(0);
  request.x = -50;
  request.y = -40;
  request.border_width = 4;
  ASSERT_TRUE(rig.controller.show_overlay_outline(request).ok);
  auto shown = rig.windows.window_named("kiv-outline-0")->last;
  EXPECT_EQ((std::array{shown.x, shown.y, shown.image->width, shown.image->height}), (std::array{0, 0, 50, 10}));
  EXPECT_GT(alpha_at(*shown.image, 48, 2), 0u);  // the right border
  EXPECT_GT(alpha_at(*shown.image, 10, 8), 0u);  // the bottom border
  EXPECT_EQ(alpha_at(*shown.image, 10, 2), 0u);  // inside

  request.x = 0;
  request.y = 0;
  request.width = request.height = 100000;
  ASSERT_TRUE(rig.controller.show_overlay_outline(request).ok);
  shown = rig.windows.window_named("kiv-outline-0")->last;
  EXPECT_EQ((std::array{shown.x, shown.y, shown.image->width, shown.image->height}), (std::array{0, 0, 1440, 900}));

  request.x = request.y = 5000;
  request.width = request.height = 100;
  ASSERT_TRUE(rig.controller.show_overlay_outline(request).ok);
  shown = rig.windows.window_named("kiv-outline-0")->last;
  EXPECT_EQ((std::array{shown.image->width, shown.image->height}), (std::array{1, 1}));
  EXPECT_EQ(alpha_at(*shown.image, 0, 0), 0u);
}

// Lengths far beyond any screen neither crash cairo nor take the memory
// they name.
TEST(Controller, HugeLengthsDrawWithinTheScreen) {
  Rig rig;
  auto request = outline(0);
  request.width = 100;
  request.height = 50;
  request.border_width = 1e8;
  request.corner_radius = 1e300;
  ASSERT_TRUE(rig.controller.show_overlay_outline(request).ok);
  auto shown = rig.windows.window_named("kiv-outline-0")->last;
  EXPECT_EQ((std::array{shown.image->width, shown.image->height}), (std::array{100, 50}));
  EXPECT_GT(alpha_at(*shown.image, 50, 25), 0u);  // the border covers it all

  StatusRequest status;
  status.layer_id = "status";
  status.x = -1e12;
  status.y = 10;
  status.text = "Ready";
  status.padding = {1e300, 1e300, 1e300, 1e300};
  status.corner_radius = 1e300;
  ASSERT_TRUE(rig.controller.show_overlay_status(status).ok);
  shown = rig.windows.window_named("status")->last;
  EXPECT_LE(shown.image->width, 1440);
  EXPECT_LE(shown.image->height, 900);

  auto pointer = cursor(100, 100, 0);
  pointer.sprite_size = 1e9;
  pointer.padding = {1e300, 1e300, 1e300, 1e300};
  pointer.label = "kiv";
  pointer.shadow_enabled = true;
  pointer.shadow_color = {0, 0, 0, 0.5};
  pointer.shadow_blur_radius = 1e9;
  pointer.shadow_offset_x = -1e9;
  ASSERT_TRUE(rig.controller.move_overlay_cursor(pointer).ok);
  shown = rig.windows.window_named("kiv-cursor-0")->last;
  EXPECT_LE(shown.image->width, 1440);
  EXPECT_LE(shown.image->height, 900);
}

TEST(ScreenCut, KeepsThePartOnTheScreen) {
  const kiv::platform::Rect screen{0, 0, 1600, 900};
  EXPECT_EQ(screen_cut({1500, 800}, {200, 300}, screen), (ScreenCut{1500, 800, 100, 100, 0, 0, false}));
  EXPECT_EQ(screen_cut({-20.4, -7}, {100.2, 10}, screen), (ScreenCut{0, 0, 81, 3, 20, 7, false}));
  EXPECT_EQ(screen_cut({1600, 0}, {10, 10}, screen), (ScreenCut{0, 0, 1, 1, 0, 0, true}));
  EXPECT_EQ(screen_cut({1e300, -1e300}, {1e300, 1e300}, screen), (ScreenCut{0, 0, 1, 1, 0, 0, true}));
  EXPECT_EQ(screen_cut({-5, 0}, {1e300, 1e300}, screen), (ScreenCut{0, 0, 1600, 900, 5, 0, false}));
  // Without a screen, only what fits in memory.
  EXPECT_EQ(screen_cut({10, 20}, {1e9, 30}, std::nullopt), (ScreenCut{10, 20, 16384, 30, 0, 0, false}));
}

TEST(Controller, ReleasingAndShuttingDownDestroyWindows) {
  FakeOverlayWindows windows;
  {
    Controller controller(windows, std::make_shared<FakeClock>());
    ASSERT_TRUE(controller.show_overlay_outline(outline(0)).ok);
    ASSERT_TRUE(controller.shutdown_overlay_cursor().ok);
    EXPECT_FALSE(windows.window_named("kiv-outline-0"));
    ASSERT_TRUE(controller.move_overlay_cursor(cursor(5, 5, 0)).ok);
  }
  EXPECT_FALSE(windows.window_named("kiv-cursor-0"));
}

TEST(Controller, CancellationStopsAnAnimationAtTheNextFrame) {
  Rig rig;
  int checks = 0;
  rig.controller.set_cancellation([&] { return ++checks > 2; });
  auto start = rig.clock->t;
  ASSERT_TRUE(rig.controller.move_overlay_cursor(cursor(300, 200, 60'000)).ok);
  EXPECT_LT(rig.elapsed(start), 0.2);
}

TEST(Controller, FollowsTheUserPointerAndFlashes) {
  Rig rig;
  rig.windows.pointer_position = {50, 60};
  ASSERT_TRUE(rig.controller.show_overlay_dual_cursor(10, 10, "", "").ok);
  EXPECT_TRUE(rig.controller.tracking_user_pointer());
  EXPECT_EQ(rig.controller.cursors().at("kiv").label, "kiv \u00b7 replay");
  rig.windows.pointer_position = {70, 80};
  ASSERT_TRUE(rig.controller.drain_until(rig.clock->t + std::chrono::milliseconds(100)));
  EXPECT_EQ(rig.controller.cursors().at("you").logical_x, 70);
  ASSERT_TRUE(rig.controller.hide_overlay_cursor_id("you").ok);
  EXPECT_FALSE(rig.controller.tracking_user_pointer());
  auto start = rig.clock->t;
  ASSERT_TRUE(rig.controller.flash_overlay_cursor(5, 5, "", 200).ok);
  EXPECT_GE(rig.elapsed(start), 0.2);
  const auto& state = rig.controller.cursors().at("kiv");
  EXPECT_FALSE(state.view.flash_started_at);
  EXPECT_EQ(state.variant, CursorVariant::Kiv);
}

}  // namespace
}  // namespace kiv::driver_overlay_macos::native
