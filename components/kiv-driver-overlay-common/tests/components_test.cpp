#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "kiv/driver_overlay_common/components.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"

namespace kiv::driver_overlay_common {
namespace {

const Color kGreen{0.498, 0.816, 0.188, 1};

TEST(ClickTarget, AtAPointWithoutStatusIsOnlyTheKivPointer) {
  auto layers = into_overlay_layers(ClickTarget::at({5, 7}));
  ASSERT_EQ(layers.size(), 1u);
  const auto& cursor = std::get<Cursor>(layers[0]);
  EXPECT_EQ(cursor.point, (Point{5, 7}));
  EXPECT_EQ(cursor.image, CursorImage{BuiltInImage{BuiltInCursor::Kiv}});
  EXPECT_EQ(cursor.style, CursorStyle{});
  EXPECT_FALSE(cursor.label.has_value());
}

TEST(ClickTarget, AroundARectWithStatusIsFramePointerAndStatusInOrder) {
  auto layers = into_overlay_layers(ClickTarget::around({20, 20, 200, 80}).with_status("Ready"));
  ASSERT_EQ(layers.size(), 3u);
  const auto& outline = std::get<Outline>(layers[0]);
  EXPECT_EQ(outline.rect, (Rect{20, 20, 200, 80}));
  EXPECT_EQ(outline.style.stroke.color, kGreen);
  EXPECT_EQ(outline.style.stroke.width, 3);
  EXPECT_EQ(outline.style.corner_radius, 8);
  EXPECT_EQ(std::get<Cursor>(layers[1]).point, (Point{120, 60}));
  const auto& status = std::get<Status>(layers[2]);
  EXPECT_EQ(status.point, (Point{148, 88}));
  EXPECT_EQ(status.text, "Ready");
  EXPECT_EQ(status.style, StatusStyle{});
}

TEST(ClickTarget, LayerCountFollowsTheOptionalParts) {
  EXPECT_EQ(into_overlay_layers(ClickTarget::around({0, 0, 10, 10})).size(), 2u);
  auto pointer_and_status = into_overlay_layers(ClickTarget::at({1, 1}).with_status("s"));
  ASSERT_EQ(pointer_and_status.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Cursor>(pointer_and_status[0]));
  EXPECT_TRUE(std::holds_alternative<Status>(pointer_and_status[1]));
}

TEST(ClickTarget, WithoutRectDropsTheOutlineLabel) {
  auto target = ClickTarget::at({1, 1});
  target.outline_label = "frame";
  target.outline_label_visible = true;
  auto layers = into_overlay_layers(std::move(target));
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Cursor>(layers[0]));
}

TEST(ClickTarget, StatusKeepsTheLastTextAndFollowsThePointAtCallTime) {
  auto target = ClickTarget::at({0, 0}).with_status("first");
  target.point = {100, 10};
  auto layers = into_overlay_layers(std::move(target).with_status("second"));
  const auto& status = std::get<Status>(layers.back());
  EXPECT_EQ(status.text, "second");
  EXPECT_EQ(status.point, (Point{128, 38}));
}

TEST(ClickTarget, CursorLabelStaysHiddenUntilMadeVisible) {
  auto hidden = into_overlay_layers(ClickTarget::at({0, 0}).with_cursor_label("kiv · click"));
  const auto& cursor = std::get<Cursor>(hidden[0]);
  EXPECT_EQ(cursor.label, "kiv · click");
  EXPECT_FALSE(cursor.label_visible);

  auto target = ClickTarget::at({0, 0}).with_cursor_label("x");
  target.cursor_label_visible = true;
  target.outline_label = "o";
  target.rect = Rect{1, 2, 3, 4};
  target.outline_label_visible = true;
  auto layers = into_overlay_layers(std::move(target));
  EXPECT_TRUE(std::get<Cursor>(layers[1]).label_visible);
  EXPECT_EQ(std::get<Outline>(layers[0]).label, "o");
  EXPECT_TRUE(std::get<Outline>(layers[0]).label_visible);
}

TEST(CaptureFrame, ExpandsToOneOutlineWithTheSameFields) {
  auto frame = CaptureFrame::around({1, 2, 30, 40});
  EXPECT_EQ(frame.style.stroke.color, (Color{1, 1, 1, 0.95}));
  EXPECT_EQ(frame.style.stroke.width, 4);
  EXPECT_EQ(frame.style.padding, Insets{});
  EXPECT_EQ(frame.style.corner_radius, 10);
  EXPECT_FALSE(frame.label_visible);
  frame.label = "Display";
  frame.label_visible = true;
  auto layers = into_overlay_layers(frame);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(std::get<Outline>(layers[0]), (Outline{frame.rect, frame.label, true, frame.style}));
}

TEST(Overlay, WithLayerAppendsAfterExistingLayers) {
  auto overlay = Overlay{}.with_layer(Status{{0, 0}, "first", {}}).with_layer(
      ClickTarget::around({0, 0, 10, 10}).with_status("s"));
  ASSERT_EQ(overlay.layers.size(), 4u);
  EXPECT_EQ(std::get<Status>(overlay.layers[0]).text, "first");
  EXPECT_TRUE(std::holds_alternative<Outline>(overlay.layers[1]));
  EXPECT_TRUE(std::holds_alternative<Cursor>(overlay.layers[2]));
  EXPECT_EQ(std::get<Status>(overlay.layers[3]).text, "s");
}

TEST(Cursor, CreatedAtAPointWithTheKivImageAndReplacesItsImage) {
  auto cursor = Cursor::at({3, 4});
  EXPECT_EQ(cursor.image, CursorImage{BuiltInImage{BuiltInCursor::Kiv}});
  EXPECT_FALSE(cursor.label_visible);
  auto svg = std::move(cursor).with_image(SvgImage{"<svg/>"});
  EXPECT_EQ(svg.image, CursorImage{SvgImage{"<svg/>"}});
  EXPECT_EQ(svg.point, (Point{3, 4}));
}

TEST(BuiltInCursor, HasJsonAndDisplayNames) {
  EXPECT_EQ(json_name(BuiltInCursor::Kiv), "kiv");
  EXPECT_EQ(json_name(BuiltInCursor::KivClick), "kiv_click");
  EXPECT_EQ(json_name(BuiltInCursor::You), "you");
  EXPECT_EQ(display_name(BuiltInCursor::Kiv), "kiv");
  EXPECT_EQ(display_name(BuiltInCursor::KivClick), "kiv-click");
  EXPECT_EQ(display_name(BuiltInCursor::You), "you");
}

}  // namespace
}  // namespace kiv::driver_overlay_common
