#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/driver_overlay_common/components.hpp"
#include "kiv/driver_overlay_macos/render.hpp"

namespace kiv::driver_overlay_macos {
namespace {

namespace common = kiv::driver_overlay_common;
using kiv::base::Duration;

// Records every call and answers ok unless told otherwise.
struct Call {
  std::string op;
  std::string id;
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;  // label, status text, variant or SVG
  std::string label;
  std::uint64_t duration_ms = 0;
  NativeCursorShadow shadow;
};

class FakeBridge final : public OverlayBridge {
 public:
  std::vector<Call> calls;
  std::optional<std::string> unavailable_text;
  std::string failing_op;
  NativeActionResponse failure{false, std::nullopt, std::nullopt};
  int controllers = 0;

  std::optional<std::string> unavailable() override { return unavailable_text; }
  NativeOverlayController make_overlay_controller() override {
    ++controllers;
    return NativeOverlayController();
  }
  void set_cancellation(NativeOverlayController&, std::function<bool()>) override {}
  NativeActionResponse show_overlay_outline(NativeOverlayController&, std::string id, double x, double y, double w,
                                            double h, std::string label, double, double, double, double, double,
                                            double, std::uint64_t ms) override {
    return record({"show_overlay_outline", id, x, y, w, h, label, label, ms, {}});
  }
  NativeActionResponse show_overlay_status(NativeOverlayController&, std::string id, double x, double y,
                                           std::string text, double, double, double, double, double, double, double,
                                           double, double, double, double, double, double,
                                           std::uint64_t ms) override {
    return record({"show_overlay_status", id, x, y, 0, 0, text, "", ms, {}});
  }
  NativeActionResponse move_overlay_cursor(NativeOverlayController&, std::string id, double x, double y,
                                           std::string label, std::string variant, std::uint64_t ms, double, double,
                                           double, double, double, double, double, double, double, double, double,
                                           double, double, double, double, NativeCursorShadow shadow) override {
    return record({"move_overlay_cursor", id, x, y, 0, 0, variant, label, ms, shadow});
  }
  NativeActionResponse move_overlay_cursor_svg(NativeOverlayController&, std::string id, double x, double y,
                                               std::string label, std::string svg, std::uint64_t ms, double, double,
                                               double, double, double, double, double, double, double, double,
                                               double, double, double, double, double,
                                               NativeCursorShadow shadow) override {
    return record({"move_overlay_cursor_svg", id, x, y, 0, 0, svg, label, ms, shadow});
  }
  NativeActionResponse hide_overlay_cursor(NativeOverlayController&) override { return record(named("hide_overlay_cursor")); }
  NativeActionResponse shutdown_overlay_cursor(NativeOverlayController&) override {
    return record(named("shutdown_overlay_cursor"));
  }
  NativeActionResponse pump_overlay_events(std::uint64_t ms) override {
    Call call = named("pump_overlay_events");
    call.duration_ms = ms;
    return record(call);
  }

  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.op + (c.id.empty() ? "" : " " + c.id));
    return out;
  }

 private:
  static Call named(const char* op) {
    Call call;
    call.op = op;
    return call;
  }
  NativeActionResponse record(Call call) {
    calls.push_back(call);
    if (call.op == failing_op) return failure;
    return native_action_ok();
  }
};

common::ShowOptions options(std::uint64_t motion_ms, std::optional<std::uint64_t> hold_ms) {
  common::ShowOptions o;
  o.motion.duration = Duration::from_millis(motion_ms);
  if (hold_ms) o.lifecycle.removal = common::AutoRemoveAfter{Duration::from_millis(*hold_ms)};
  return o;
}

common::Outline outline_at(common::Rect rect) {
  common::Outline outline;
  outline.rect = rect;
  return outline;
}

struct Rendered {
  FakeBridge bridge;
  std::optional<NativeOverlayController> slot;
  kiv::base::Status<RenderError> outcome = kiv::base::Ok{};
};

void render_into(Rendered& r, const common::Overlay& overlay, const common::ShowOptions& o) {
  r.outcome = render_with(r.bridge, r.slot, overlay, o);
}

TEST(Render, NamesLayersByKindAndDrawsThemInOrder) {
  Rendered r;
  auto overlay = common::Overlay{}
                     .with_layer(outline_at({1, 2, 3, 4}))
                     .with_layer(common::Cursor::at({5, 6}))
                     .with_layer(outline_at({7, 8, 9, 10}))
                     .with_layer(common::Status{{1, 1}, "s", {}});
  render_into(r, overlay, options(120, 180));
  ASSERT_TRUE(r.outcome.ok());
  EXPECT_EQ(r.bridge.ops(), (std::vector<std::string>{"show_overlay_outline kiv-outline-0",
                                                      "move_overlay_cursor_svg kiv-cursor-0",
                                                      "show_overlay_outline kiv-outline-1",
                                                      "show_overlay_status kiv-status-0", "pump_overlay_events",
                                                      "hide_overlay_cursor"}));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.bridge.calls[i].duration_ms, 120u);
  EXPECT_EQ(r.bridge.calls[4].duration_ms, 180u);
  // The counters start again on the next render; the controller stays.
  render_into(r, common::Overlay{}.with_layer(outline_at({1, 2, 3, 4})), options(0, std::nullopt));
  EXPECT_EQ(r.bridge.calls.back().id, "kiv-outline-0");
  EXPECT_EQ(r.bridge.controllers, 1);
}

TEST(Render, SendsTheLayersFields) {
  Rendered r;
  common::Outline padded = outline_at({100, 100, 40, 20});
  padded.style.padding = {5, 5, 5, 5};
  padded.label = "hidden";
  common::Outline labelled = outline_at({0, 0, 1, 1});
  labelled.label = "shown";
  labelled.label_visible = true;
  common::Cursor you = common::Cursor::at({3, 4}).with_image(common::BuiltInImage{common::BuiltInCursor::You});
  common::Cursor kiv = common::Cursor::at({1, 2});
  common::Cursor click = common::Cursor::at({1, 2}).with_image(common::BuiltInImage{common::BuiltInCursor::KivClick});
  render_into(r, common::Overlay{}.with_layer(padded).with_layer(labelled).with_layer(kiv).with_layer(you).with_layer(click),
              options(0, std::nullopt));
  ASSERT_TRUE(r.outcome.ok());
  const auto& c = r.bridge.calls;
  EXPECT_EQ((std::vector<double>{c[0].x, c[0].y, c[0].width, c[0].height}), (std::vector<double>{95, 95, 50, 30}));
  EXPECT_EQ(c[0].label, "");
  EXPECT_EQ(c[1].label, "shown");
  EXPECT_EQ(c[2].text, DEFAULT_KIV_CURSOR_SVG);
  EXPECT_EQ(c[2].text.size(), 330u);
  EXPECT_EQ(c[2].shadow, (NativeCursorShadow{true, 206.0 / 255, 1, 253.0 / 255, 0.55, 8, 0, 2}));
  EXPECT_EQ(c[3].op, "move_overlay_cursor");
  EXPECT_EQ(c[3].text, "you");
  EXPECT_EQ(c[3].shadow, NativeCursorShadow{});
  EXPECT_EQ(c[4].text, DEFAULT_KIV_CLICK_CURSOR_SVG);
  EXPECT_EQ(DEFAULT_KIV_CLICK_CURSOR_SVG.size(), 330u);
  EXPECT_NE(DEFAULT_KIV_CLICK_CURSOR_SVG.find("#92eeef"), std::string_view::npos);
  EXPECT_TRUE(r.bridge.calls.size() == 5);  // manual removal: nothing more
}

TEST(Render, RefusesBeforeDrawingWhatItCanCheck) {
  common::Cursor big = common::Cursor::at({1, 1}).with_image(common::SvgImage{std::string(262'145, ' ')});
  common::Cursor exact = common::Cursor::at({1, 1}).with_image(common::SvgImage{std::string(262'144, ' ')});
  common::Cursor shadowed = common::Cursor::at({1, 1});
  shadowed.style.shadow = common::Shadow{common::Color{0, 0, 0, 1}, -1, 0, 0};
  common::ShowOptions overflow = options(0, 0);
  overflow.motion.duration = Duration{18'446'744'073'709'552ull, 0};
  common::ShowOptions largest = options(0, 0);
  largest.motion.duration = Duration{18'446'744'073'709'551ull, 615'000'000};
  struct Case {
    common::Overlay overlay;
    common::ShowOptions options;
    std::optional<std::string> failure;
  };
  auto first = common::Overlay{}.with_layer(outline_at({1, 1, 1, 1}));
  std::vector<Case> cases = {
      {common::Overlay(first).with_layer(big), options(0, 0), "overlay cursor SVG exceeds the 256 KiB runtime limit"},
      {common::Overlay(first).with_layer(exact), options(0, 0), std::nullopt},
      {common::Overlay(first).with_layer(shadowed), options(0, 0), "blur"},
      {first, overflow, kDurationLimitText},
      {first, largest, kDurationLimitText},
      {first, options(60'000, 0), std::nullopt},
      {first, options(60'001, 0), kDurationLimitText},
      {first, options(0, 600'000), std::nullopt},
      {first, options(0, 600'001), kDurationLimitText},
  };
  for (const Case& c : cases) {
    Rendered r;
    render_into(r, c.overlay, c.options);
    if (!c.failure) {
      EXPECT_TRUE(r.outcome.ok());
      continue;
    }
    ASSERT_FALSE(r.outcome.ok());
    EXPECT_NE(r.outcome.error().text.find(*c.failure), std::string::npos) << r.outcome.error().text;
    EXPECT_TRUE(r.bridge.calls.empty()) << r.bridge.ops().front();
  }
}

TEST(Render, ALaterNativeFailureRemovesWhatWasDrawn) {
  Rendered r;
  r.bridge.failing_op = "move_overlay_cursor_svg";
  r.bridge.failure = {false, "runtime cursor SVG could not be decoded by AppKit",
                      "provide a self-contained SVG with a finite viewBox"};
  render_into(r, common::Overlay{}.with_layer(outline_at({1, 1, 1, 1})).with_layer(common::Cursor::at({1, 1})),
              options(0, 500));
  ASSERT_FALSE(r.outcome.ok());
  EXPECT_EQ(r.outcome.error().text,
            "macos native overlay move_overlay_cursor_svg failed: runtime cursor SVG could not be decoded by AppKit; "
            "recovery=provide a self-contained SVG with a finite viewBox");
  EXPECT_EQ(r.bridge.ops().back(), "hide_overlay_cursor");
}

TEST(Render, UnavailableComesBeforeAnyDrawing) {
  Rendered r;
  r.bridge.unavailable_text = "cannot open X display (unset)";
  render_into(r, common::Overlay{}.with_layer(outline_at({1, 1, 1, 1})), options(0, 0));
  ASSERT_FALSE(r.outcome.ok());
  EXPECT_EQ(r.outcome.error(), (RenderError{true, "cannot open X display (unset)"}));
  EXPECT_TRUE(r.bridge.calls.empty());
}

TEST(Render, EmptyOverlaysFollowTheirLifecycle) {
  Rendered automatic, manual, immediate;
  render_into(automatic, {}, options(0, 180));
  EXPECT_EQ(automatic.bridge.ops(), (std::vector<std::string>{"pump_overlay_events", "hide_overlay_cursor"}));
  render_into(manual, {}, options(0, std::nullopt));
  EXPECT_TRUE(manual.bridge.calls.empty());
  render_into(immediate, {}, options(0, 0));
  EXPECT_EQ(immediate.bridge.ops(), (std::vector<std::string>{"hide_overlay_cursor"}));
}

TEST(ActionResult, FormatsNativeFailures) {
  EXPECT_TRUE(action_result("x", NativeActionResponse{true, "ignored", "ignored"}).ok());
  auto defaults = action_result("show_overlay_status", NativeActionResponse{false, std::nullopt, std::nullopt});
  ASSERT_FALSE(defaults.ok());
  EXPECT_EQ(defaults.error(),
            "macos native overlay show_overlay_status failed: unknown native overlay error; recovery=retry or run kiv "
            "doctor");
  EXPECT_EQ(native_error_to_kiv({"op", "m", "r"}), "macos native overlay op failed: m; recovery=r");
}

}  // namespace
}  // namespace kiv::driver_overlay_macos
