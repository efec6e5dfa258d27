// The renderer's bridge in the program: every call goes through the
// generated C functions to the native side.

#include "kiv/driver_overlay_macos/bridge.hpp"
#include "native/overlay_native_extras.hpp"

namespace kiv::driver_overlay_macos {

namespace {

native::NativeOverlayControllerObject* object_of(NativeOverlayController& controller) {
  return reinterpret_cast<native::NativeOverlayControllerObject*>(controller.get());
}

class ModuleBridge final : public OverlayBridge {
 public:
  std::optional<std::string> unavailable() override { return native::overlay_unavailable(); }

  NativeOverlayController make_overlay_controller() override { return bridge::make_overlay_controller(); }

  void set_cancellation(NativeOverlayController& controller, std::function<bool()> cancelled) override {
    native::set_overlay_cancellation(object_of(controller), std::move(cancelled));
  }

  NativeActionResponse show_overlay_outline(NativeOverlayController& controller, std::string layer_id, double x,
                                            double y, double width, double height, std::string label, double red,
                                            double green, double blue, double alpha, double border_width,
                                            double corner_radius, std::uint64_t duration_ms) override {
    return bridge::show_overlay_outline(controller, layer_id, x, y, width, height, label, red, green, blue, alpha,
                                        border_width, corner_radius, duration_ms);
  }

  NativeActionResponse show_overlay_status(NativeOverlayController& controller, std::string layer_id, double x,
                                           double y, std::string text, double fr, double fg, double fb, double fa,
                                           double br, double bg, double bb, double ba, double padding_top,
                                           double padding_right, double padding_bottom, double padding_left,
                                           double corner_radius, std::uint64_t duration_ms) override {
    return bridge::show_overlay_status(controller, layer_id, x, y, text, fr, fg, fb, fa, br, bg, bb, ba, padding_top,
                                       padding_right, padding_bottom, padding_left, corner_radius, duration_ms);
  }

  NativeActionResponse move_overlay_cursor(NativeOverlayController& controller, std::string cursor_id, double x,
                                           double y, std::string label, std::string variant,
                                           std::uint64_t duration_ms, double fr, double fg, double fb, double fa,
                                           double br, double bg, double bb, double ba, double padding_top,
                                           double padding_right, double padding_bottom, double padding_left,
                                           double corner_radius, double sprite_size, double label_gap,
                                           NativeCursorShadow shadow) override {
    return bridge::move_overlay_cursor(controller, cursor_id, x, y, label, variant, duration_ms, fr, fg, fb, fa, br,
                                       bg, bb, ba, padding_top, padding_right, padding_bottom, padding_left,
                                       corner_radius, sprite_size, label_gap, shadow);
  }

  NativeActionResponse move_overlay_cursor_svg(NativeOverlayController& controller, std::string cursor_id, double x,
                                               double y, std::string label, std::string svg,
                                               std::uint64_t duration_ms, double fr, double fg, double fb, double fa,
                                               double br, double bg, double bb, double ba, double padding_top,
                                               double padding_right, double padding_bottom, double padding_left,
                                               double corner_radius, double sprite_size, double label_gap,
                                               NativeCursorShadow shadow) override {
    return bridge::move_overlay_cursor_svg(controller, cursor_id, x, y, label, svg, duration_ms, fr, fg, fb, fa, br,
                                           bg, bb, ba, padding_top, padding_right, padding_bottom, padding_left,
                                           corner_radius, sprite_size, label_gap, shadow);
  }

  NativeActionResponse hide_overlay_cursor(NativeOverlayController& controller) override {
    return bridge::hide_overlay_cursor(controller);
  }

  NativeActionResponse shutdown_overlay_cursor(NativeOverlayController& controller) override {
    return bridge::shutdown_overlay_cursor(controller);
  }

  NativeActionResponse pump_overlay_events(std::uint64_t duration_ms) override {
    return bridge::pump_overlay_events(duration_ms);
  }
};

}  // namespace

OverlayBridge& native_bridge() {
  static ModuleBridge* bridge = new ModuleBridge;
  return *bridge;
}

}  // namespace kiv::driver_overlay_macos
