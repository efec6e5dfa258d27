#include "kiv/driver_overlay_macos/render.hpp"

#include <pthread.h>

#include <limits>
#include <new>
#include <variant>
#include <vector>

#include "kiv/base/memory_texts.hpp"
#include "kiv/driver_overlay_common/text_limits.hpp"

namespace kiv::driver_overlay_macos {

namespace common = kiv::driver_overlay_common;

const std::string_view DEFAULT_KIV_CURSOR_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><g transform="translate(3 2) scale(0.8)"><path d="M3 2 Q0 0 0 4 L0 20 Q0 24 3 21.5 L8 17 Q9.5 15.5 12 15.5 L16 15.5 Q20 15.5 17 12.5 Z" fill="#49e3e4" stroke="#cefffd" stroke-width="1.875" stroke-linejoin="round" stroke-linecap="round"/></g></svg>)svg";
const std::string_view DEFAULT_KIV_CLICK_CURSOR_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><g transform="translate(3 2) scale(0.8)"><path d="M3 2 Q0 0 0 4 L0 20 Q0 24 3 21.5 L8 17 Q9.5 15.5 12 15.5 L16 15.5 Q20 15.5 17 12.5 Z" fill="#92eeef" stroke="#cefffd" stroke-width="1.875" stroke-linejoin="round" stroke-linecap="round"/></g></svg>)svg";
const common::Shadow DEFAULT_CURSOR_SHADOW{common::Color{206.0 / 255, 1, 253.0 / 255, 0.55}, 8, 0, 2};

namespace {

// Whole milliseconds, or none when they do not fit in 64 bits.
std::optional<std::uint64_t> whole_millis(const kiv::base::Duration& duration) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (duration.secs > kMax / 1000) return std::nullopt;
  std::uint64_t ms = duration.secs * 1000;
  std::uint64_t extra = duration.nanos / 1'000'000;
  if (ms > kMax - extra) return std::nullopt;
  return ms + extra;
}

// A cursor as it is sent: its image settled, its shadow checked.
struct PlannedCursor {
  std::optional<std::string> svg;
  std::string variant;
  NativeCursorShadow shadow;
};

kiv::base::Result<PlannedCursor, std::string> plan_cursor(const common::Cursor& cursor) {
  PlannedCursor planned;
  std::optional<common::Shadow> shadow = cursor.style.shadow;
  if (const auto* built_in = std::get_if<common::BuiltInImage>(&cursor.image)) {
    switch (built_in->variant) {
      case common::BuiltInCursor::Kiv:
        planned.svg = std::string(DEFAULT_KIV_CURSOR_SVG);
        if (!shadow) shadow = DEFAULT_CURSOR_SHADOW;
        break;
      case common::BuiltInCursor::KivClick:
        planned.svg = std::string(DEFAULT_KIV_CLICK_CURSOR_SVG);
        if (!shadow) shadow = DEFAULT_CURSOR_SHADOW;
        break;
      case common::BuiltInCursor::You:
        planned.variant = std::string(common::display_name(common::BuiltInCursor::You));
        break;
    }
  } else {
    planned.svg = std::get<common::SvgImage>(cursor.image).source;
  }
  if (planned.svg && planned.svg->size() > kMaxCursorSvgBytes) {
    return kiv::base::err(std::string("overlay cursor SVG exceeds the 256 KiB runtime limit"));
  }
  if (shadow) {
    if (auto valid = shadow->validate(); !valid) return kiv::base::err(std::move(valid).error());
    planned.shadow = NativeCursorShadow{true,
                                        shadow->color.red,
                                        shadow->color.green,
                                        shadow->color.blue,
                                        shadow->color.alpha,
                                        shadow->blur_radius,
                                        shadow->offset_x,
                                        shadow->offset_y};
  }
  return planned;
}

std::string shown_label(const std::optional<std::string>& label, bool visible) {
  return visible && label ? *label : std::string();
}

std::string layer_id(const char* kind, int& counter) { return "kiv-" + std::string(kind) + "-" + std::to_string(counter++); }

NativeOverlayController& controller_of(OverlayBridge& bridge, std::optional<NativeOverlayController>& slot) {
  if (!slot) slot = bridge.make_overlay_controller();
  return *slot;
}

kiv::base::Status<std::string> draw_layer(OverlayBridge& bridge, NativeOverlayController& controller,
                                          const common::Layer& layer, std::uint64_t motion_ms,
                                          const std::optional<PlannedCursor>& cursor, int counters[3]) {
  if (const auto* outline = std::get_if<common::Outline>(&layer)) {
    const common::Insets& pad = outline->style.padding;
    const common::Color& color = outline->style.stroke.color;
    return action_result("show_overlay_outline",
                         bridge.show_overlay_outline(
                             controller, layer_id("outline", counters[0]), outline->rect.x - pad.left,
                             outline->rect.y - pad.top, outline->rect.width + pad.left + pad.right,
                             outline->rect.height + pad.top + pad.bottom,
                             shown_label(outline->label, outline->label_visible), color.red, color.green, color.blue,
                             color.alpha, outline->style.stroke.width, outline->style.corner_radius, motion_ms));
  }
  if (const auto* status = std::get_if<common::Status>(&layer)) {
    const common::StatusStyle& s = status->style;
    return action_result(
        "show_overlay_status",
        bridge.show_overlay_status(controller, layer_id("status", counters[1]), status->point.x, status->point.y,
                                   status->text, s.foreground.red, s.foreground.green, s.foreground.blue,
                                   s.foreground.alpha, s.background.red, s.background.green, s.background.blue,
                                   s.background.alpha, s.padding.top, s.padding.right, s.padding.bottom,
                                   s.padding.left, s.corner_radius, motion_ms));
  }
  const auto& pointer = std::get<common::Cursor>(layer);
  const common::CursorStyle& s = pointer.style;
  std::string id = layer_id("cursor", counters[2]);
  std::string label = shown_label(pointer.label, pointer.label_visible);
  if (cursor->svg) {
    return action_result(
        "move_overlay_cursor_svg",
        bridge.move_overlay_cursor_svg(controller, id, pointer.point.x, pointer.point.y, label, *cursor->svg,
                                       motion_ms, s.label_foreground.red, s.label_foreground.green,
                                       s.label_foreground.blue, s.label_foreground.alpha, s.label_background.red,
                                       s.label_background.green, s.label_background.blue, s.label_background.alpha,
                                       s.label_padding.top, s.label_padding.right, s.label_padding.bottom,
                                       s.label_padding.left, s.label_corner_radius, s.sprite_size, s.label_gap,
                                       cursor->shadow));
  }
  return action_result(
      "move_overlay_cursor",
      bridge.move_overlay_cursor(controller, id, pointer.point.x, pointer.point.y, label, cursor->variant, motion_ms,
                                 s.label_foreground.red, s.label_foreground.green, s.label_foreground.blue,
                                 s.label_foreground.alpha, s.label_background.red, s.label_background.green,
                                 s.label_background.blue, s.label_background.alpha, s.label_padding.top,
                                 s.label_padding.right, s.label_padding.bottom, s.label_padding.left,
                                 s.label_corner_radius, s.sprite_size, s.label_gap, cursor->shadow));
}

kiv::base::Err<RenderError> backend(std::string text) { return kiv::base::err(RenderError{false, std::move(text)}); }

}  // namespace

std::string native_error_to_kiv(NativeOverlayError error) {
  return "macos native overlay " + error.operation + " failed: " + error.message + "; recovery=" + error.recovery;
}

kiv::base::Status<std::string> action_result(std::string_view operation, NativeActionResponse response) {
  if (response.ok) return kiv::base::Ok{};
  return kiv::base::err(native_error_to_kiv(
      NativeOverlayError{std::string(operation), response.error_message.value_or("unknown native overlay error"),
                         response.recovery_hint.value_or("retry or run kiv doctor")}));
}

kiv::base::Status<RenderError> render_with(OverlayBridge& bridge, std::optional<NativeOverlayController>& slot,
                                           const common::Overlay& overlay, const common::ShowOptions& options,
                                           const CancelCheck& cancelled) {
  // Everything that can be checked without drawing is checked first.
  auto motion_ms = whole_millis(options.motion.duration);
  if (!motion_ms || *motion_ms > kMaxMotionMs) return backend(kDurationLimitText);
  std::optional<std::uint64_t> hold_ms;
  if (const auto* automatic = std::get_if<common::AutoRemoveAfter>(&options.lifecycle.removal)) {
    hold_ms = whole_millis(automatic->hold);
    if (!hold_ms || *hold_ms > kMaxHoldMs) return backend(kDurationLimitText);
  }
  std::vector<std::optional<PlannedCursor>> cursors;
  for (const common::Layer& layer : overlay.layers) {
    if (const auto* status = std::get_if<common::Status>(&layer)) {
      if (auto limit = common::status_text_limit_passed(status->text)) {
        return backend("overlay status text passes the runtime limit of " + *limit);
      }
    }
    if (const auto* cursor = std::get_if<common::Cursor>(&layer)) {
      auto planned = plan_cursor(*cursor);
      if (!planned) return backend(std::move(planned).error());
      cursors.push_back(std::move(planned).value());
    } else {
      cursors.emplace_back();
    }
  }
  if (auto why = bridge.unavailable()) return kiv::base::err(RenderError{true, std::move(*why)});

  NativeOverlayController& controller = controller_of(bridge, slot);
  bridge.set_cancellation(controller, cancelled);
  struct ClearCancellation {
    OverlayBridge& bridge;
    NativeOverlayController& controller;
    ~ClearCancellation() { bridge.set_cancellation(controller, {}); }
  } clear{bridge, controller};
  auto was_cancelled = [&] { return cancelled && cancelled(); };

  int counters[3] = {0, 0, 0};
  for (std::size_t i = 0; i < overlay.layers.size(); ++i) {
    auto drawn = draw_layer(bridge, controller, overlay.layers[i], *motion_ms, cursors[i], counters);
    if (!drawn) {
      // Never leave part of an overlay on screen.
      if (i > 0) (void)remove_with(bridge, slot);
      return backend(std::move(drawn).error());
    }
    if (was_cancelled()) break;
  }
  if (!hold_ms && !was_cancelled()) return kiv::base::Ok{};
  if (hold_ms && *hold_ms > 0 && !was_cancelled()) {
    if (auto pumped = action_result("pump_overlay_events", bridge.pump_overlay_events(*hold_ms)); !pumped) {
      (void)remove_with(bridge, slot);
      return backend(std::move(pumped).error());
    }
  }
  auto removed = remove_with(bridge, slot);
  if (!removed) return backend(std::move(removed).error());
  return kiv::base::Ok{};
}

kiv::base::Status<std::string> remove_with(OverlayBridge& bridge, std::optional<NativeOverlayController>& slot) {
  return action_result("hide_overlay_cursor", bridge.hide_overlay_cursor(controller_of(bridge, slot)));
}

namespace {

using ControllerSlot = std::optional<NativeOverlayController>;

// Each thread's controller, held under a key of the thread library and
// released (with its windows) when the thread ends. A thread_local with a
// destructor would register it with the C library on first use, which ends
// the process when it finds no memory for that.
struct ControllerKey {
  pthread_key_t key{};
  bool made = false;
  ControllerKey() {
    made = pthread_key_create(&key, [](void* slot) { delete static_cast<ControllerSlot*>(slot); }) == 0;
  }
};

// The calling thread's slot; none without memory for it.
ControllerSlot* thread_controller() {
  static const ControllerKey key;
  if (!key.made) return nullptr;
  if (auto* slot = static_cast<ControllerSlot*>(pthread_getspecific(key.key))) return slot;
  auto* slot = new (std::nothrow) ControllerSlot();
  if (slot && pthread_setspecific(key.key, slot) != 0) {
    delete slot;
    return nullptr;
  }
  return slot;
}

}  // namespace

kiv::base::Status<RenderError> render(const common::Overlay& overlay, const common::ShowOptions& options,
                                      const CancelCheck& cancelled) {
  ControllerSlot* slot = thread_controller();
  if (!slot) return kiv::base::err(RenderError{false, std::string(kiv::base::kAllocationFailedText)});
  return render_with(native_bridge(), *slot, overlay, options, cancelled);
}

kiv::base::Status<std::string> remove() {
  ControllerSlot* slot = thread_controller();
  if (!slot) return kiv::base::err(std::string(kiv::base::kAllocationFailedText));
  return remove_with(native_bridge(), *slot);
}

}  // namespace kiv::driver_overlay_macos
