#include "controller.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

#include "display_geometry.hpp"

namespace kiv::driver_overlay_macos::native {

namespace {

using kiv::platform::OverlayFrame;
using kiv::platform::Point;

// Larger windows than this are cut: an image of them would not fit in memory.
constexpr double kMaxWindowSide = 16384;
// Views are drawn no larger than this, and their lengths are kept below it,
// so that every coordinate stays within cairo's fixed-point range.
constexpr double kMaxViewSide = 4'194'304;
constexpr double kMaxViewLength = 1'048'576;
// The cursor's shadow is blurred from a picture of the sprite and its inset.
constexpr double kMaxSpriteSide = 1024;
constexpr double kMaxShadowBlur = 32;
constexpr double kMaxShadowOffset = 256;

class SteadyClock final : public ControllerClock {
 public:
  WallClock::time_point now() override { return WallClock::now(); }
  void sleep_until(WallClock::time_point when) override { std::this_thread::sleep_until(when); }
};

WallClock::duration seconds(double s) {
  return std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(std::max(0.0, s)));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A view's extent in whole pixels, at least one.
double extent(double length) {
  if (!(length > 0)) return 1;
  return std::clamp(std::ceil(length), 1.0, kMaxViewSide);
}

int coordinate(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
}

NativeAnswer from_platform(const kiv::platform::Error& error) {
  return NativeAnswer::error(error.message, error.recovery_hint.empty() ? "retry or run kiv doctor" : error.recovery_hint);
}

double at_least(double value, double floor) { return std::isnan(value) ? floor : std::max(value, floor); }

double length_of(double value) { return std::min(at_least(value, 0), kMaxViewLength); }

EdgeInsets padding_of(const EdgeInsets& p) {
  return {length_of(p.top), length_of(p.left), length_of(p.bottom), length_of(p.right)};
}

NativeAnswer no_memory(const ScreenCut& cut) {
  return NativeAnswer::error("there is no memory for an overlay image of " + std::to_string(cut.width) + "x" +
                                 std::to_string(cut.height) + " pixels",
                             "free memory or show a smaller overlay");
}

// Draws the cut's part of a view whose drawing `draw` starts at the view's corner.
template <typename Draw>
std::shared_ptr<kiv::platform::OverlayImage> draw_cut(const ScreenCut& cut, Draw draw) {
  return draw_image(cut.width, cut.height, [&](cairo_t* cr) {
    if (cut.empty) return;
    cairo_translate(cr, -cut.left, -cut.top);
    draw(cr);
  });
}

}  // namespace

std::shared_ptr<ControllerClock> steady_controller_clock() { return std::make_shared<SteadyClock>(); }

ScreenCut screen_cut(Point corner, ViewSize size, const std::optional<kiv::platform::Rect>& screen) {
  const double x = coordinate(corner.x), y = coordinate(corner.y);
  double left = x, top = y, right = x + extent(size.width), bottom = y + extent(size.height);
  if (screen) {
    left = std::max(left, screen->x);
    top = std::max(top, screen->y);
    right = std::min(right, screen->x + screen->width);
    bottom = std::min(bottom, screen->y + screen->height);
  }
  ScreenCut cut;
  if (!(right > left) || !(bottom > top)) {
    cut.empty = true;
    cut.x = coordinate(screen ? screen->x : x);
    cut.y = coordinate(screen ? screen->y : y);
    return cut;
  }
  cut.x = coordinate(left);
  cut.y = coordinate(top);
  cut.width = static_cast<int>(std::min(right - left, kMaxWindowSide));
  cut.height = static_cast<int>(std::min(bottom - top, kMaxWindowSide));
  cut.left = left - x;
  cut.top = top - y;
  return cut;
}

double ease_in_out_expo(double t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  if (t < 0.5) return std::pow(2.0, 20 * t - 10) / 2;
  return (2 - std::pow(2.0, -20 * t + 10)) / 2;
}

double ease_in_out(double t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  // x(u) = 3(1-u)²u·0.42 + 3(1-u)u²·0.58 + u³, y(u) likewise with 0 and 1.
  auto x_of = [](double u) { return 3 * (1 - u) * (1 - u) * u * 0.42 + 3 * (1 - u) * u * u * 0.58 + u * u * u; };
  double lo = 0, hi = 1, u = t;
  for (int i = 0; i < 60; ++i) {
    u = (lo + hi) / 2;
    if (x_of(u) < t) {
      lo = u;
    } else {
      hi = u;
    }
  }
  return 3 * (1 - u) * u * u + u * u * u;
}

CursorVariant variant_from(std::string_view text) {
  std::string word(trimmed(text));
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (word == "you" || word == "user" || word == "human") return CursorVariant::You;
  if (word == "kiv-click" || word == "kiv_click" || word == "click" || word == "kivclick") {
    return CursorVariant::KivClick;
  }
  return CursorVariant::Kiv;
}

std::string normalize_id(std::string_view id, std::string_view fallback) {
  std::string_view t = trimmed(id);
  return std::string(t.empty() ? fallback : t);
}

Controller::Controller(kiv::platform::OverlayWindows& windows, std::shared_ptr<ControllerClock> clock)
    : windows_(windows), clock_(std::move(clock)) {}

Controller::~Controller() {
  for (auto& [id, state] : cursors_) windows_.destroy(state.surface.window);
  for (auto& [id, state] : outlines_) windows_.destroy(state.surface.window);
  for (auto& [id, state] : statuses_) windows_.destroy(state.surface.window);
}

bool Controller::drain_until(WallClock::time_point until) {
  for (;;) {
    if (cancelled()) return false;
    auto now = clock_->now();
    if (tracking_ && now >= next_user_update_) {
      update_user_cursor_from_hardware();
      next_user_update_ = now + seconds(kUserPointerSeconds);
    }
    if (now >= until) return true;
    auto wake = until;
    if (tracking_) wake = std::min(wake, next_user_update_);
    // Short slices, so that a cancellation is seen within a frame.
    wake = std::min(wake, now + seconds(kFrameSeconds));
    clock_->sleep_until(wake);
  }
}

Controller::CursorState& Controller::ensure_cursor(const std::string& id, const std::string& label,
                                                   CursorVariant variant) {
  if (auto found = cursors_.find(id); found != cursors_.end()) return found->second;
  CursorState state;
  state.label = label.empty() ? id : label;
  state.variant = variant;
  if (auto window = windows_.create(id)) state.surface.window = window.value();
  return cursors_.emplace(id, std::move(state)).first->second;
}

Controller::OutlineState& Controller::ensure_outline(const std::string& id) {
  if (auto found = outlines_.find(id); found != outlines_.end()) return found->second;
  OutlineState state;
  if (auto window = windows_.create(id)) state.surface.window = window.value();
  return outlines_.emplace(id, std::move(state)).first->second;
}

Controller::StatusState& Controller::ensure_status(const std::string& id) {
  if (auto found = statuses_.find(id); found != statuses_.end()) return found->second;
  StatusState state;
  if (auto window = windows_.create(id)) state.surface.window = window.value();
  return statuses_.emplace(id, std::move(state)).first->second;
}

ScreenCut Controller::cut_at(double x, double y, ViewSize size) {
  auto monitors = windows_.monitors();
  std::vector<kiv::platform::OverlayMonitor> list;
  if (monitors) list = std::move(monitors).value();
  return screen_cut(root_point(list, Point{x, y}), size, root_bounds(list));
}

Point Controller::current_mouse_logical_point() {
  auto pointer = windows_.pointer();
  if (!pointer) return Point{0, 0};
  auto monitors = windows_.monitors();
  std::vector<kiv::platform::OverlayMonitor> list;
  if (monitors) list = std::move(monitors).value();
  return screen_point(list, pointer.value());
}

NativeAnswer Controller::place_cursor(CursorState& state, double x, double y, const std::string& label,
                                      CursorVariant variant) {
  state.view.label = label;
  state.view.variant = variant;
  state.logical_x = x;
  state.logical_y = y;
  state.label = label;
  state.variant = variant;
  double inset = state.view.shadow_inset();
  ScreenCut cut = cut_at(x + 4 - inset, y + 4 - inset, state.view.layout_size());
  std::shared_ptr<const kiv::platform::OverlayImage> image;
  bool flashing = state.view.flash_started_at.has_value();
  if (flashing || !state.drawn || !(*state.drawn == state.view) || !state.drawn_cut.same_part(cut) || !state.surface.image) {
    auto now = clock_->now();
    const CursorView& view = state.view;
    image = draw_cut(cut, [&](cairo_t* cr) { view.draw(cr, now); });
    state.surface.image = image;
    state.drawn.reset();
    if (!image) return no_memory(cut);
    if (!flashing) state.drawn = state.view;
    state.drawn_cut = cut;
  }
  auto shown = windows_.present(state.surface.window, OverlayFrame{cut.x, cut.y, image, 1.0});
  if (!shown) return from_platform(shown.error());
  return {};
}

NativeAnswer Controller::move_cursor(CursorState& state, double x, double y, const std::string& label,
                                     CursorVariant variant, double duration, Point start) {
  if (!(duration > 0)) return place_cursor(state, x, y, label, variant);
  auto begin = clock_->now();
  auto end = begin + seconds(duration);
  for (;;) {
    // A frame lasts 1/60 s from its start, its own work included.
    auto now = clock_->now();
    double p = std::clamp(std::chrono::duration<double>(now - begin).count() / duration, 0.0, 1.0);
    double e = ease_in_out_expo(p);
    if (auto placed = place_cursor(state, start.x + (x - start.x) * e, start.y + (y - start.y) * e, label, variant);
        !placed.ok) {
      return placed;
    }
    if (!drain_until(now + seconds(kFrameSeconds))) return {};
    if (clock_->now() >= end || p >= 1) return place_cursor(state, x, y, label, variant);
  }
}

NativeAnswer Controller::animate_appearance(Surface& surface, int x, int y, double duration) {
  if (!(duration > 0)) {
    auto shown = windows_.present(surface.window, OverlayFrame{x, y, surface.image, 1.0});
    return shown ? NativeAnswer{} : from_platform(shown.error());
  }
  auto begin = clock_->now();
  std::shared_ptr<const kiv::platform::OverlayImage> image = surface.image;
  for (;;) {
    auto now = clock_->now();
    double p = std::clamp(std::chrono::duration<double>(now - begin).count() / duration, 0.0, 1.0);
    double alpha = kFadeStartAlpha + (1 - kFadeStartAlpha) * ease_in_out(p);
    auto shown = windows_.present(surface.window, OverlayFrame{x, y, image, alpha});
    if (!shown) return from_platform(shown.error());
    image = nullptr;  // sent once; later frames change only the opacity
    if (p >= 1) return {};
    if (!drain_until(std::min(now + seconds(kFrameSeconds), begin + seconds(duration)))) return {};
  }
}

NativeAnswer Controller::show_overlay_outline(const OutlineRequest& request) {
  if (!(request.width > 0) || !(request.height > 0) || !std::isfinite(request.width) ||
      !std::isfinite(request.height)) {
    return NativeAnswer::error("overlay outline requires a finite positive size", "check the selected target geometry");
  }
  std::string id = normalize_id(request.layer_id, "outline");
  OutlineState& state = ensure_outline(id);
  state.view.label = request.label;
  state.view.border_color = clamped(request.color);
  state.view.border_width = std::min(at_least(request.border_width, 1), kMaxViewLength);
  state.view.corner_radius = length_of(request.corner_radius);
  const double width = extent(request.width), height = extent(request.height);
  ScreenCut cut = cut_at(request.x, request.y, ViewSize{width, height});
  const OutlineView& view = state.view;
  state.surface.image = draw_cut(cut, [&](cairo_t* cr) { view.draw(cr, width, height); });
  if (!state.surface.image) return no_memory(cut);
  return animate_appearance(state.surface, cut.x, cut.y, double(request.duration_ms) / 1000);
}

NativeAnswer Controller::show_overlay_status(const StatusRequest& request) {
  std::string id = normalize_id(request.layer_id, "status");
  StatusState& state = ensure_status(id);
  state.view.text = request.text;
  state.view.foreground = clamped(request.foreground);
  state.view.background = clamped(request.background);
  state.view.padding = padding_of(request.padding);
  state.view.corner_radius = length_of(request.corner_radius);
  // A cancellation stops the layout and the drawing of a long text: nothing is shown.
  CancelCheck cancel_check = [this] { return cancelled(); };
  auto block = state.view.lay_out(cancel_check);
  if (!block) return {};
  ViewSize size = state.view.layout_size(*block);
  ScreenCut cut = cut_at(request.x, request.y, size);
  const StatusView& view = state.view;
  bool drawn = true;
  state.surface.image =
      draw_cut(cut, [&](cairo_t* cr) { drawn = view.draw(cr, size.width, size.height, *block, cancel_check); });
  if (!drawn) return {};
  if (!state.surface.image) return no_memory(cut);
  return animate_appearance(state.surface, cut.x, cut.y, double(request.duration_ms) / 1000);
}

NativeAnswer Controller::move_overlay_cursor(const CursorRequest& request) {
  std::shared_ptr<const SvgDocument> image;
  if (request.svg) {
    image = SvgDocument::decode(*request.svg);
    if (!image) {
      return NativeAnswer::error("runtime cursor SVG could not be decoded by AppKit",
                                 "provide a self-contained SVG with a finite viewBox");
    }
  }
  std::string id = normalize_id(request.cursor_id, "kiv");
  CursorVariant variant = request.svg ? CursorVariant::Kiv : variant_from(request.variant);
  CursorState& state = ensure_cursor(id, request.label, variant);
  state.view.custom_image = image;
  state.view.label_foreground = clamped(request.foreground);
  state.view.label_background = clamped(request.background);
  state.view.label_padding = padding_of(request.padding);
  state.view.label_corner_radius = length_of(request.corner_radius);
  state.view.sprite_size = std::min(at_least(request.sprite_size, 1), kMaxSpriteSide);
  state.view.label_gap = length_of(request.label_gap);
  if (request.shadow_enabled) {
    auto offset = [](double v) { return std::isnan(v) ? 0 : std::clamp(v, -kMaxShadowOffset, kMaxShadowOffset); };
    state.view.shadow = CursorShadow{clamped(request.shadow_color), std::min(length_of(request.shadow_blur_radius),
                                                                             kMaxShadowBlur),
                                     offset(request.shadow_offset_x), offset(request.shadow_offset_y)};
  } else {
    state.view.shadow.reset();
  }
  Point start = state.logical_x && state.logical_y ? Point{*state.logical_x, *state.logical_y}
                                                   : current_mouse_logical_point();
  return move_cursor(state, request.x, request.y, request.label, variant, double(request.duration_ms) / 1000, start);
}

NativeAnswer Controller::hide_overlay_cursor() {
  stop_user_tracking();
  for (auto& [id, state] : cursors_) (void)windows_.hide(state.surface.window);
  for (auto& [id, state] : outlines_) (void)windows_.hide(state.surface.window);
  for (auto& [id, state] : statuses_) (void)windows_.hide(state.surface.window);
  return {};
}

NativeAnswer Controller::shutdown_overlay_cursor() {
  stop_user_tracking();
  for (auto& [id, state] : cursors_) windows_.destroy(state.surface.window);
  for (auto& [id, state] : outlines_) windows_.destroy(state.surface.window);
  for (auto& [id, state] : statuses_) windows_.destroy(state.surface.window);
  cursors_.clear();
  outlines_.clear();
  statuses_.clear();
  return {};
}

void Controller::start_user_tracking(const std::string& label) {
  tracking_label_ = label.empty() ? "you" : label;
  update_user_cursor_from_hardware();
  tracking_ = true;
  next_user_update_ = clock_->now() + seconds(kUserPointerSeconds);
}

NativeAnswer Controller::update_user_cursor_from_hardware() {
  Point p = current_mouse_logical_point();
  CursorState& state = ensure_cursor("you", tracking_label_, CursorVariant::You);
  return place_cursor(state, p.x, p.y, tracking_label_, CursorVariant::You);
}

NativeAnswer Controller::hide_cursor(const std::string& id) {
  if (id == "you") stop_user_tracking();
  if (auto found = cursors_.find(id); found != cursors_.end()) (void)windows_.hide(found->second.surface.window);
  return {};
}

NativeAnswer Controller::show_overlay_cursor(double x, double y, const std::string& label) {
  hide_cursor("you");
  CursorState& state = ensure_cursor("kiv", label, CursorVariant::Kiv);
  state.view.custom_image.reset();
  return place_cursor(state, x, y, label, CursorVariant::Kiv);
}

NativeAnswer Controller::show_overlay_dual_cursor(double x, double y, const std::string& label,
                                                  const std::string& user_label) {
  start_user_tracking(user_label);
  CursorState& state = ensure_cursor("kiv", label, CursorVariant::Kiv);
  state.view.custom_image.reset();
  return place_cursor(state, x, y, label.empty() ? "kiv \u00b7 replay" : label, CursorVariant::Kiv);
}

NativeAnswer Controller::move_overlay_dual_cursor(double x, double y, const std::string& label,
                                                  const std::string& user_label, std::uint64_t duration_ms) {
  Point start = current_mouse_logical_point();
  start_user_tracking(user_label);
  std::string shown_label = label.empty() ? "kiv \u00b7 replay" : label;
  CursorState& state = ensure_cursor("kiv", shown_label, CursorVariant::Kiv);
  state.view.custom_image.reset();
  return move_cursor(state, x, y, shown_label, CursorVariant::Kiv, double(duration_ms) / 1000, start);
}

NativeAnswer Controller::set_overlay_cursor(const std::string& cursor_id, double x, double y, const std::string& label,
                                            const std::string& variant) {
  std::string id = normalize_id(cursor_id, "kiv");
  CursorVariant chosen = variant_from(variant);
  CursorState& state = ensure_cursor(id, label, chosen);
  state.view.custom_image.reset();
  return place_cursor(state, x, y, label.empty() ? id : label, chosen);
}

NativeAnswer Controller::flash(const std::string& id, double x, double y, const std::string& label,
                               std::uint64_t duration_ms) {
  double duration = double(duration_ms) / 1000;
  CursorState& state = ensure_cursor(id, label, CursorVariant::KivClick);
  state.view.custom_image.reset();
  std::string noted_label = state.label;
  CursorVariant noted_variant = state.variant;
  if (auto placed = place_cursor(state, x, y, label.empty() ? "kiv \u00b7 click" : label, CursorVariant::KivClick);
      !placed.ok) {
    return placed;
  }
  auto begin = clock_->now();
  state.view.flash_started_at = begin;
  state.view.flash_duration = duration;
  auto end = begin + seconds(duration);
  while (clock_->now() < end) {
    if (auto placed = place_cursor(state, x, y, state.label, CursorVariant::KivClick); !placed.ok) return placed;
    if (!drain_until(clock_->now() + seconds(kFrameSeconds))) break;
  }
  state.view.flash_started_at.reset();
  state.view.flash_duration = 0;
  return place_cursor(state, x, y, noted_label.empty() ? id : noted_label,
                      noted_variant == CursorVariant::KivClick ? CursorVariant::Kiv : noted_variant);
}

NativeAnswer Controller::flash_overlay_cursor(double x, double y, const std::string& label, std::uint64_t duration_ms) {
  return flash("kiv", x, y, label, duration_ms);
}

NativeAnswer Controller::flash_overlay_cursor_id(const std::string& cursor_id, double x, double y,
                                                 const std::string& label, std::uint64_t duration_ms) {
  return flash(normalize_id(cursor_id, "kiv"), x, y, label, duration_ms);
}

NativeAnswer Controller::hide_overlay_cursor_id(const std::string& cursor_id) {
  return hide_cursor(normalize_id(cursor_id, "kiv"));
}

}  // namespace kiv::driver_overlay_macos::native
