#pragma once
// The overlay bridge: the functions that cross from the renderer to the
// native controllers in the overlay module, with their records, generated
// from src/native/binding.bridge. The renderer reaches them through
// OverlayBridge so that tests can stand in.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kiv_driver_overlay_macos/kiv_driver_overlay_macos.h"

namespace kiv::driver_overlay_macos {

using NativeActionResponse = native::NativeActionResponse;
using NativeCursorShadow = native::NativeCursorShadow;
// An owned handle to one native controller; releasing it (`_free`) releases
// the controller, which destroys its windows.
using NativeOverlayController = bridge::NativeOverlayController;

inline NativeActionResponse native_action_ok() { return NativeActionResponse{true, std::nullopt, std::nullopt}; }

// The bridge's functions, and the two that cannot cross a C ABI: whether
// overlays can be drawn at all, and the calling thread's cancellation check.
class OverlayBridge {
 public:
  virtual ~OverlayBridge() = default;
  // Why overlays cannot be drawn in this process now (the module does not
  // load, the desktop cannot be reached), or none.
  virtual std::optional<std::string> unavailable() = 0;
  virtual NativeOverlayController make_overlay_controller() = 0;
  // Checked at every frame of the calling thread's animations and pumps.
  virtual void set_cancellation(NativeOverlayController& controller, std::function<bool()> cancelled) = 0;
  virtual NativeActionResponse show_overlay_outline(NativeOverlayController& controller, std::string layer_id, double x,
                                                    double y, double width, double height, std::string label,
                                                    double red, double green, double blue, double alpha,
                                                    double border_width, double corner_radius,
                                                    std::uint64_t duration_ms) = 0;
  virtual NativeActionResponse show_overlay_status(NativeOverlayController& controller, std::string layer_id, double x,
                                                   double y, std::string text, double foreground_red,
                                                   double foreground_green, double foreground_blue,
                                                   double foreground_alpha, double background_red,
                                                   double background_green, double background_blue,
                                                   double background_alpha, double padding_top, double padding_right,
                                                   double padding_bottom, double padding_left, double corner_radius,
                                                   std::uint64_t duration_ms) = 0;
  virtual NativeActionResponse move_overlay_cursor(
      NativeOverlayController& controller, std::string cursor_id, double x, double y, std::string label,
      std::string variant, std::uint64_t duration_ms, double foreground_red, double foreground_green,
      double foreground_blue, double foreground_alpha, double background_red, double background_green,
      double background_blue, double background_alpha, double padding_top, double padding_right,
      double padding_bottom, double padding_left, double corner_radius, double sprite_size, double label_gap,
      NativeCursorShadow shadow) = 0;
  virtual NativeActionResponse move_overlay_cursor_svg(
      NativeOverlayController& controller, std::string cursor_id, double x, double y, std::string label,
      std::string svg, std::uint64_t duration_ms, double foreground_red, double foreground_green,
      double foreground_blue, double foreground_alpha, double background_red, double background_green,
      double background_blue, double background_alpha, double padding_top, double padding_right,
      double padding_bottom, double padding_left, double corner_radius, double sprite_size, double label_gap,
      NativeCursorShadow shadow) = 0;
  virtual NativeActionResponse hide_overlay_cursor(NativeOverlayController& controller) = 0;
  virtual NativeActionResponse shutdown_overlay_cursor(NativeOverlayController& controller) = 0;
  // Keeps the calling thread waiting while the overlay stays on screen.
  virtual NativeActionResponse pump_overlay_events(std::uint64_t duration_ms) = 0;
};

// The bridge to this process's overlay module.
OverlayBridge& native_bridge();

}  // namespace kiv::driver_overlay_macos
