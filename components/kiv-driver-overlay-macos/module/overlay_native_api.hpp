#pragma once
// What crosses between the program and the overlay module
// (lib/kiv/libkiv-overlay-native.so): the controller's operations as an
// abstract class, their requests and answers, and the module's table. Only
// standard values and abstract services cross; never an exception.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kiv/platform/overlay_windows.hpp"

namespace kiv::driver_overlay_macos::native {

struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// ok, or the failure's message and an imperative recovery hint.
struct NativeAnswer {
  bool ok = true;
  std::string message;
  std::string recovery;
  static NativeAnswer error(std::string message, std::string recovery) {
    return {false, std::move(message), std::move(recovery)};
  }
};

struct OutlineRequest {
  std::string layer_id;
  double x = 0, y = 0, width = 0, height = 0;
  std::string label;
  Rgba color;
  double border_width = 3;
  double corner_radius = 8;
  std::uint64_t duration_ms = 0;
};

struct StatusRequest {
  std::string layer_id;
  double x = 0, y = 0;
  std::string text;
  Rgba foreground;
  Rgba background;
  EdgeInsets padding;
  double corner_radius = 9;
  std::uint64_t duration_ms = 0;
};

struct CursorRequest {
  std::string cursor_id;
  double x = 0, y = 0;
  std::string label;
  std::string variant;             // the built-in sprite, when `svg` is none
  std::optional<std::string> svg;  // the document's text
  std::uint64_t duration_ms = 0;
  Rgba foreground;
  Rgba background;
  EdgeInsets padding;
  double corner_radius = 999;
  double sprite_size = 24;
  double label_gap = 6;
  bool shadow_enabled = false;
  Rgba shadow_color;
  double shadow_blur_radius = 0;
  double shadow_offset_x = 0;
  double shadow_offset_y = 0;
};

// Answers true once the caller's invocation was cancelled.
using CancelCheck = std::function<bool()>;

// One controller: the overlay windows that one thread shows, by identifier.
// Its operations block the calling thread for their animation; releasing it
// destroys its windows.
class NativeController {
 public:
  virtual ~NativeController() = default;
  // Checked at every frame; a cancelled animation stops at once.
  virtual void set_cancellation(CancelCheck cancelled) = 0;
  virtual NativeAnswer show_overlay_outline(const OutlineRequest& request) = 0;
  virtual NativeAnswer show_overlay_status(const StatusRequest& request) = 0;
  virtual NativeAnswer move_overlay_cursor(const CursorRequest& request) = 0;
  virtual NativeAnswer hide_overlay_cursor() = 0;
  virtual NativeAnswer shutdown_overlay_cursor() = 0;
};

inline constexpr std::uint32_t kOverlayNativeVersion = 1;

struct OverlayNativeTable {
  std::uint32_t version = kOverlayNativeVersion;
  std::unique_ptr<NativeController> (*make_controller)(kiv::platform::OverlayWindows& windows) = nullptr;
};

inline constexpr const char* kOverlayNativeFile = "libkiv-overlay-native.so";
// The module's one exported function: its table when it speaks `version`, else null.
inline constexpr const char* kOverlayNativeEntry = "kiv_overlay_native";
using OverlayNativeEntry = const OverlayNativeTable* (*)(std::uint32_t version);

}  // namespace kiv::driver_overlay_macos::native
