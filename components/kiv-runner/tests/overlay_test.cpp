// The overlay conversions, and the overlay service refusing any thread but
// the main one before it reads the request.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "call_exchange.hpp"
#include "overlay_conversions.hpp"
#include "recording_driver.hpp"
#include "services.hpp"

namespace kiv::runner {
namespace {

using testing::RecordingDriver;

pb::Overlay one_cursor(std::function<void(pb::Cursor&)> fill = {}) {
  pb::Overlay overlay;
  auto* cursor = overlay.add_layers()->mutable_cursor();
  cursor->mutable_point()->set_x(5);
  if (fill) fill(*cursor);
  return overlay;
}

pb::Color color(double red, double green, double blue, double alpha) {
  pb::Color out;
  out.set_red(red);
  out.set_green(green);
  out.set_blue(blue);
  out.set_alpha(alpha);
  return out;
}

void full_style(pb::CursorStyle& style) {
  *style.mutable_label_foreground() = color(1, 1, 1, 1);
  *style.mutable_label_background() = color(0, 0, 0, 1);
  style.mutable_label_padding();
}

std::string refusal(const pb::Overlay& overlay) {
  auto converted = overlay_from_proto(overlay);
  return converted ? "(accepted)" : converted.error().message;
}

TEST(OverlayConversion, LayerRefusalsInTheOrderOfTheChecks) {
  struct Case {
    pb::Overlay overlay;
    std::string message;
  };
  pb::Overlay empty;
  pb::Overlay unset;
  unset.add_layers();
  std::vector<Case> cases{
      {empty, "overlay.layers must not be empty"},
      {unset, "overlay layer is required"},
      {one_cursor([](pb::Cursor& c) {
         c.clear_point();
         c.mutable_style();  // also invalid: the point comes first
       }),
       "cursor.point is required"},
      {one_cursor([](pb::Cursor& c) { c.mutable_point()->set_y(std::nan("")); }), "point coordinates must be finite"},
      {one_cursor([](pb::Cursor& c) {
         full_style(*c.mutable_style());
         *c.mutable_style()->mutable_label_foreground() = color(1.0000001, 0, 0, 1);
       }),
       "cursor.style.label_foreground channels must be finite and in [0, 1]"},
      {one_cursor([](pb::Cursor& c) {
         full_style(*c.mutable_style());
         *c.mutable_style()->mutable_label_background() = color(0, -0.1, 0, 1);
       }),
       "cursor.style.label_background channels must be finite and in [0, 1]"},
      {one_cursor([](pb::Cursor& c) {
         full_style(*c.mutable_style());
         c.mutable_style()->clear_label_padding();
       }),
       "cursor.style.label_padding is required"},
      {one_cursor([](pb::Cursor& c) {
         full_style(*c.mutable_style());
         c.mutable_style()->mutable_label_padding()->set_left(-1);
       }),
       "cursor.style.label_padding must be finite and non-negative"},
      {one_cursor([](pb::Cursor& c) {
         full_style(*c.mutable_style());
         c.mutable_style()->set_sprite_size(INFINITY);
         c.mutable_image()->set_built_in(static_cast<pb::BuiltInCursor>(9));  // the style comes first
       }),
       "cursor.style.sprite_size must be finite and non-negative"},
      {one_cursor([](pb::Cursor& c) {
         full_style(*c.mutable_style());
         c.mutable_style()->mutable_shadow()->set_blur_radius(1);
       }),
       "cursor.style.shadow.color is required"},
      {one_cursor([](pb::Cursor& c) {
         full_style(*c.mutable_style());
         *c.mutable_style()->mutable_shadow()->mutable_color() = color(0, 0, 0, 1);
         c.mutable_style()->mutable_shadow()->set_blur_radius(-1);
       }),
       "shadow requires finite offsets and a finite non-negative blur radius"},
      {one_cursor([](pb::Cursor& c) { c.mutable_image()->set_built_in(pb::BUILT_IN_CURSOR_UNSPECIFIED); }),
       "cursor.image.built_in is unknown"},
      {one_cursor([](pb::Cursor& c) { c.mutable_image()->set_svg(std::string(kMaxCursorSvgBytes + 1, 'x')); }),
       "cursor SVG exceeds 256 KiB"},
  };
  pb::Overlay no_rect;
  no_rect.add_layers()->mutable_outline();
  cases.push_back({no_rect, "outline.rect is required"});
  pb::Overlay flat;
  flat.add_layers()->mutable_outline()->mutable_rect()->set_height(5);
  cases.push_back({flat, "overlay rect must have finite coordinates and positive finite dimensions"});
  pb::Overlay no_stroke;
  auto* outline = no_stroke.add_layers()->mutable_outline();
  outline->mutable_rect()->set_width(1);
  outline->mutable_rect()->set_height(1);
  outline->mutable_style();
  cases.push_back({no_stroke, "outline.style.stroke is required"});
  pb::Overlay no_text;
  no_text.add_layers()->mutable_status();
  cases.push_back({no_text, "status.text is required"});
  pb::Overlay no_point;
  no_point.add_layers()->mutable_status()->set_text(" ");
  cases.push_back({no_point, "status.point is required"});
  // The first failing layer ends it: the later one is not looked at.
  pb::Overlay two = one_cursor([](pb::Cursor& c) { c.clear_point(); });
  two.add_layers();
  cases.push_back({two, "cursor.point is required"});
  for (const auto& c : cases) EXPECT_EQ(refusal(c.overlay), c.message);
}

TEST(OverlayConversion, DefaultsAndAcceptedEdges) {
  auto plain = overlay_from_proto(one_cursor());
  ASSERT_TRUE(plain);
  const auto& cursor = std::get<oc::Cursor>(plain->layers.at(0));
  EXPECT_EQ(cursor.style, oc::CursorStyle{});
  EXPECT_EQ(cursor.image, oc::CursorImage(oc::BuiltInImage{oc::BuiltInCursor::Kiv}));
  // Present with neither image set: the built-in sprite.
  EXPECT_TRUE(overlay_from_proto(one_cursor([](pb::Cursor& c) { c.mutable_image(); })));
  auto svg = overlay_from_proto(one_cursor([](pb::Cursor& c) { c.mutable_image()->set_svg(std::string(kMaxCursorSvgBytes, 'x')); }));
  ASSERT_TRUE(svg);
  auto negative_zero = overlay_from_proto(one_cursor([](pb::Cursor& c) {
    full_style(*c.mutable_style());
    *c.mutable_style()->mutable_label_foreground() = color(-0.0, 0, 0, 1);
    c.mutable_style()->set_label_gap(-0.0);
  }));
  EXPECT_TRUE(negative_zero);
  pb::Overlay status;
  auto* bubble = status.add_layers()->mutable_status();
  bubble->set_text(" ");
  bubble->mutable_point();
  auto converted = overlay_from_proto(status);
  ASSERT_TRUE(converted);
  EXPECT_EQ(std::get<oc::Status>(converted->layers.at(0)).style, oc::StatusStyle{});
  pb::Overlay placed;
  auto* outline = placed.add_layers()->mutable_outline();
  outline->mutable_rect()->set_x(-50);
  outline->mutable_rect()->set_width(1);
  outline->mutable_rect()->set_height(1);
  EXPECT_TRUE(overlay_from_proto(placed));
}

TEST(OverlayOptions, DefaultsRefusalsAndTheManualLifecycle) {
  auto defaults = show_options_from_proto(nullptr);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->motion.duration, kiv::base::Duration::from_millis(320));
  EXPECT_EQ(defaults->lifecycle.removal, oc::Removal(oc::AutoRemoveAfter{kiv::base::Duration::from_millis(180)}));

  pb::ShowOptions unspecified;
  unspecified.mutable_motion()->set_easing(pb::EASING_UNSPECIFIED);
  unspecified.mutable_motion()->mutable_duration()->set_seconds(-1);  // the easing is tested first
  EXPECT_EQ(show_options_from_proto(&unspecified).error().message, "options.motion.easing is unknown");
  pb::ShowOptions negative;
  negative.mutable_motion()->mutable_duration()->set_seconds(-1);
  EXPECT_EQ(show_options_from_proto(&negative).error().message,
            "options.motion.duration must be a non-negative protobuf Duration");
  pb::ShowOptions bad_hold;
  bad_hold.mutable_lifecycle()->mutable_auto_after()->set_nanos(-1);
  EXPECT_EQ(show_options_from_proto(&bad_hold).error().message,
            "options.lifecycle.auto_after must be a non-negative protobuf Duration");

  pb::ShowOptions manual;
  manual.mutable_lifecycle()->mutable_manual();
  manual.mutable_motion()->set_easing(pb::EASING_EASE_IN_OUT_EXPO);
  manual.mutable_motion()->mutable_duration();
  auto converted = show_options_from_proto(&manual);
  ASSERT_TRUE(converted);
  EXPECT_TRUE(converted->motion.duration.is_zero());
  EXPECT_EQ(converted->lifecycle.removal, oc::Removal(oc::ManualRemoval{}));
}

TEST(OverlayService, AnotherThreadIsRefusedBeforeTheRequestIsRead) {
  boost::asio::io_context io;
  RecordingDriver driver;
  BlockingPool pool(io);
  std::thread::id elsewhere;
  std::thread([&] { elsewhere = std::this_thread::get_id(); }).join();
  ServiceContext context{driver, io, pool, pool, kiv::http::AsyncMutex(io), elsewhere};
  auto servers = driver_servers(context);
  const auto& overlay = *servers.back();
  ASSERT_EQ(overlay.service_name(), "kiv.api.driver.v1.OverlayService");
  // Not even a message: the refusal comes first.
  for (const char* method : {"ShowOverlay", "RemoveOverlay"}) {
    auto exchange = std::make_shared<testing::CallExchange>(
        std::string("/kiv.api.driver.v1.OverlayService/") + method, std::string("\x00\x00\x00\x00\x05\xff\xff", 7));
    overlay.serve(exchange);
    EXPECT_EQ(exchange->status(), "9") << method;
    EXPECT_EQ(exchange->message(), "OverlayService must execute on the local-driver process main thread");
    EXPECT_FALSE(exchange->body_read());
  }
  EXPECT_TRUE(driver.calls().empty());
}

TEST(OverlayService, OnTheMainThreadAnOverlayIsShown) {
  boost::asio::io_context io;
  RecordingDriver driver;
  BlockingPool pool(io);
  ServiceContext context{driver, io, pool, pool, kiv::http::AsyncMutex(io), std::this_thread::get_id()};
  auto servers = driver_servers(context);
  pb::ShowOverlayRequest request;
  *request.mutable_overlay() = one_cursor();
  request.mutable_options()->mutable_lifecycle()->mutable_manual();
  auto exchange = std::make_shared<testing::CallExchange>("/kiv.api.driver.v1.OverlayService/ShowOverlay",
                                                          testing::frame(request));
  servers.back()->serve(exchange);
  EXPECT_EQ(exchange->status(), "0") << exchange->message();
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"show_overlay"});
  EXPECT_EQ(driver.last_show_options.lifecycle.removal, oc::Removal(oc::ManualRemoval{}));

  auto missing = std::make_shared<testing::CallExchange>("/kiv.api.driver.v1.OverlayService/ShowOverlay",
                                                         testing::frame(pb::ShowOverlayRequest{}));
  servers.back()->serve(missing);
  EXPECT_EQ(missing->status(), "3");
  EXPECT_EQ(missing->message(), "overlay is required");
}

}  // namespace
}  // namespace kiv::runner
