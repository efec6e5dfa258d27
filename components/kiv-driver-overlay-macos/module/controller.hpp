#pragma once
// The native overlay controller: cursor, outline and status windows kept by
// identifier, placed in root coordinates, faded in, moved with eased
// motion. The calling thread paces the frames; each frame's window work is
// one call of the overlay window service, which owns the windows.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "overlay_native_api.hpp"
#include "views.hpp"

namespace kiv::driver_overlay_macos::native {

class ControllerClock {
 public:
  virtual ~ControllerClock() = default;
  virtual WallClock::time_point now() = 0;
  virtual void sleep_until(WallClock::time_point when) = 0;
};

std::shared_ptr<ControllerClock> steady_controller_clock();

// 0 at or below 0, 1 at or above 1, exponential on both halves.
double ease_in_out_expo(double t);
// The cubic Bézier (0.42, 0, 0.58, 1) at progress t.
double ease_in_out(double t);
// Trimmed and lower-cased: "you", "user", "human" → You; "kiv-click",
// "kiv_click", "click", "kivclick" → KivClick; anything else → Kiv.
CursorVariant variant_from(std::string_view text);
// Trimmed of white space and line breaks; `fallback` when that is empty.
std::string normalize_id(std::string_view id, std::string_view fallback);

// The part of a view that lies on the screen: where its window goes (root
// space), the window's size in pixels, and the point of the view at the
// window's corner. An empty cut shows one transparent pixel.
struct ScreenCut {
  int x = 0, y = 0;
  int width = 1, height = 1;
  double left = 0, top = 0;
  bool empty = false;
  friend bool operator==(const ScreenCut&, const ScreenCut&) = default;
  // Whether both show the same part of a view, wherever their windows are.
  bool same_part(const ScreenCut& other) const {
    return width == other.width && height == other.height && left == other.left && top == other.top &&
           empty == other.empty;
  }
};

// A view of `size` with its corner at `corner` (root space), cut to `screen`
// (root space); without a screen only capped to what fits in memory.
ScreenCut screen_cut(kiv::platform::Point corner, ViewSize size, const std::optional<kiv::platform::Rect>& screen);

inline constexpr double kFadeStartAlpha = 0.28;
inline constexpr double kFrameSeconds = 1.0 / 60;
inline constexpr double kUserPointerSeconds = 1.0 / 30;

class Controller final : public NativeController {
 public:
  struct Surface {
    kiv::platform::OverlayWindowId window = 0;
    std::shared_ptr<const kiv::platform::OverlayImage> image;
  };
  struct CursorState {
    Surface surface;
    CursorView view;
    std::optional<CursorView> drawn;  // the fields its image shows
    ScreenCut drawn_cut;              // and the part of the view it shows
    std::optional<double> logical_x, logical_y;
    std::string label;
    CursorVariant variant = CursorVariant::Kiv;
  };
  struct OutlineState {
    Surface surface;
    OutlineView view;
  };
  struct StatusState {
    Surface surface;
    StatusView view;
  };

  Controller(kiv::platform::OverlayWindows& windows, std::shared_ptr<ControllerClock> clock);
  ~Controller() override;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  void set_cancellation(CancelCheck cancelled) override { cancelled_ = std::move(cancelled); }
  NativeAnswer show_overlay_outline(const OutlineRequest& request) override;
  NativeAnswer show_overlay_status(const StatusRequest& request) override;
  NativeAnswer move_overlay_cursor(const CursorRequest& request) override;
  NativeAnswer hide_overlay_cursor() override;
  NativeAnswer shutdown_overlay_cursor() override;

  // Not reached through the bridge.
  NativeAnswer show_overlay_cursor(double x, double y, const std::string& label);
  NativeAnswer show_overlay_dual_cursor(double x, double y, const std::string& label, const std::string& user_label);
  NativeAnswer move_overlay_dual_cursor(double x, double y, const std::string& label, const std::string& user_label,
                                        std::uint64_t duration_ms);
  NativeAnswer set_overlay_cursor(const std::string& cursor_id, double x, double y, const std::string& label,
                                  const std::string& variant);
  NativeAnswer flash_overlay_cursor(double x, double y, const std::string& label, std::uint64_t duration_ms);
  NativeAnswer flash_overlay_cursor_id(const std::string& cursor_id, double x, double y, const std::string& label,
                                       std::uint64_t duration_ms);
  NativeAnswer hide_overlay_cursor_id(const std::string& cursor_id);
  // Waits until `until`, serving the user-pointer cursor while it is
  // followed; false once the invocation is cancelled.
  bool drain_until(WallClock::time_point until);

  const std::map<std::string, CursorState>& cursors() const { return cursors_; }
  const std::map<std::string, OutlineState>& outlines() const { return outlines_; }
  const std::map<std::string, StatusState>& statuses() const { return statuses_; }
  bool tracking_user_pointer() const { return tracking_; }

 private:
  CursorState& ensure_cursor(const std::string& id, const std::string& label, CursorVariant variant);
  OutlineState& ensure_outline(const std::string& id);
  StatusState& ensure_status(const std::string& id);
  NativeAnswer place_cursor(CursorState& state, double x, double y, const std::string& label, CursorVariant variant);
  NativeAnswer move_cursor(CursorState& state, double x, double y, const std::string& label, CursorVariant variant,
                           double seconds, kiv::platform::Point start);
  NativeAnswer animate_appearance(Surface& surface, int x, int y, double seconds);
  // Where a view of `size` whose corner is at the screen point (x, y) shows.
  ScreenCut cut_at(double x, double y, ViewSize size);
  kiv::platform::Point current_mouse_logical_point();
  void start_user_tracking(const std::string& label);
  void stop_user_tracking() { tracking_ = false; }
  NativeAnswer update_user_cursor_from_hardware();
  NativeAnswer hide_cursor(const std::string& id);
  NativeAnswer flash(const std::string& id, double x, double y, const std::string& label, std::uint64_t duration_ms);
  bool cancelled() const { return cancelled_ && cancelled_(); }

  kiv::platform::OverlayWindows& windows_;
  std::shared_ptr<ControllerClock> clock_;
  CancelCheck cancelled_;
  std::map<std::string, CursorState> cursors_;
  std::map<std::string, OutlineState> outlines_;
  std::map<std::string, StatusState> statuses_;
  bool tracking_ = false;
  std::string tracking_label_ = "you";
  WallClock::time_point next_user_update_{};
};

}  // namespace kiv::driver_overlay_macos::native
