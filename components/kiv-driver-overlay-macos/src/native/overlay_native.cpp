// The native side of the overlay bridge in the program: loads the overlay
// module on first use and hands each call to the calling thread's native
// controller.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "kiv/driver_overlay_macos/overlay_windows_access.hpp"
#include "kiv/platform/module_loader.hpp"
#include "overlay_native_api.hpp"
#include "overlay_native_extras.hpp"

namespace kiv::driver_overlay_macos::native {

struct NativeOverlayControllerObject {
  std::unique_ptr<NativeController> controller;
};

namespace {

struct Process {
  std::mutex mutex;
  kiv::platform::OverlayWindowsFactory factory;
  std::unique_ptr<kiv::platform::OverlayWindows> windows;
  std::vector<std::string> candidates;
  bool candidates_chosen = false;
  std::optional<kiv::platform::Result<const OverlayNativeTable*>> table;
};

Process& process() {
  static Process* p = new Process;  // outlives every thread's controller
  return *p;
}

kiv::platform::Result<const OverlayNativeTable*> module_table() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (!p.table) {
    auto candidates = p.candidates_chosen ? p.candidates : overlay_module_candidates();
    auto table = kiv::platform::load_services_module(
        {kOverlayNativeFile, kOverlayNativeEntry, kOverlayNativeVersion, "overlay"}, candidates);
    if (!table) {
      p.table = kiv::base::err(std::move(table).error());
    } else {
      p.table = static_cast<const OverlayNativeTable*>(table.value());
    }
  }
  return *p.table;
}

kiv::platform::OverlayWindows* overlay_windows() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (!p.windows && p.factory) p.windows = p.factory();
  return p.windows.get();
}

// The calling thread's cancellation check, for the pump, held under a key
// of the thread library that deletes it when the thread ends. A
// thread_local with a destructor would register it with the C library on
// first use, which ends the process when it finds no memory for that.
struct CancellationKey {
  pthread_key_t key{};
  bool made = false;
  CancellationKey() {
    made = pthread_key_create(&key, [](void* check) { delete static_cast<CancelCheck*>(check); }) == 0;
  }
};

const CancellationKey& cancellation_key() {
  static const CancellationKey key;
  return key;
}

CancelCheck* current_cancellation() {
  const CancellationKey& key = cancellation_key();
  return key.made ? static_cast<CancelCheck*>(pthread_getspecific(key.key)) : nullptr;
}

// Without memory for the check, the pump runs its whole time on this thread.
void set_current_cancellation(const CancelCheck& cancelled) {
  const CancellationKey& key = cancellation_key();
  if (!key.made) return;
  if (CancelCheck* held = current_cancellation()) {
    *held = cancelled;
    return;
  }
  if (!cancelled) return;
  auto* held = new (std::nothrow) CancelCheck(cancelled);
  if (!held) return;
  if (pthread_setspecific(key.key, held) != 0) delete held;
}

NativeActionResponse answer(const NativeAnswer& a) {
  if (a.ok) return NativeActionResponse{true, std::nullopt, std::nullopt};
  return NativeActionResponse{false, a.message, a.recovery};
}

NativeActionResponse no_controller() {
  return NativeActionResponse{false, "the overlay module is not loaded", "retry or run kiv doctor"};
}

Rgba rgba(double r, double g, double b, double a) { return {r, g, b, a}; }

NativeController* controller_of(NativeOverlayControllerObject* object) {
  return object ? object->controller.get() : nullptr;
}

NativeActionResponse cursor(NativeOverlayControllerObject* controller, std::string cursor_id, double x, double y,
                            std::string label, std::string variant, std::optional<std::string> svg,
                            std::uint64_t duration_ms, Rgba foreground, Rgba background, EdgeInsets padding,
                            double corner_radius, double sprite_size, double label_gap,
                            const NativeCursorShadow& shadow) {
  auto* c = controller_of(controller);
  if (!c) return no_controller();
  CursorRequest request;
  request.cursor_id = std::move(cursor_id);
  request.x = x;
  request.y = y;
  request.label = std::move(label);
  request.variant = std::move(variant);
  request.svg = std::move(svg);
  request.duration_ms = duration_ms;
  request.foreground = foreground;
  request.background = background;
  request.padding = padding;
  request.corner_radius = corner_radius;
  request.sprite_size = sprite_size;
  request.label_gap = label_gap;
  request.shadow_enabled = shadow.enabled;
  request.shadow_color = rgba(shadow.red, shadow.green, shadow.blue, shadow.alpha);
  request.shadow_blur_radius = shadow.blur_radius;
  request.shadow_offset_x = shadow.offset_x;
  request.shadow_offset_y = shadow.offset_y;
  return answer(c->move_overlay_cursor(request));
}

}  // namespace

void release(NativeOverlayControllerObject* object) { delete object; }

std::optional<std::string> overlay_unavailable() {
  auto table = module_table();
  if (!table) return table.error().message;
  kiv::platform::OverlayWindows* windows = overlay_windows();
  if (!windows) return std::string("no overlay window service in this process");
  if (auto connected = windows->connect(); !connected) return connected.error().message;
  return std::nullopt;
}

void set_overlay_cancellation(NativeOverlayControllerObject* controller, std::function<bool()> cancelled) {
  set_current_cancellation(cancelled);
  if (auto* c = controller_of(controller)) c->set_cancellation(std::move(cancelled));
}

NativeOverlayControllerObject* make_overlay_controller() {
  auto table = module_table();
  kiv::platform::OverlayWindows* windows = overlay_windows();
  if (!table || !windows) return nullptr;
  return new NativeOverlayControllerObject{table.value()->make_controller(*windows)};
}

NativeActionResponse show_overlay_outline(NativeOverlayControllerObject* controller, std::string layer_id, double x,
                                          double y, double width, double height, std::string label, double red,
                                          double green, double blue, double alpha, double border_width,
                                          double corner_radius, std::uint64_t duration_ms) {
  auto* c = controller_of(controller);
  if (!c) return no_controller();
  return answer(c->show_overlay_outline(OutlineRequest{std::move(layer_id), x, y, width, height, std::move(label),
                                                       rgba(red, green, blue, alpha), border_width, corner_radius,
                                                       duration_ms}));
}

NativeActionResponse show_overlay_status(NativeOverlayControllerObject* controller, std::string layer_id, double x,
                                         double y, std::string text, double fr, double fg, double fb, double fa,
                                         double br, double bg, double bb, double ba, double padding_top,
                                         double padding_right, double padding_bottom, double padding_left,
                                         double corner_radius, std::uint64_t duration_ms) {
  auto* c = controller_of(controller);
  if (!c) return no_controller();
  StatusRequest request;
  request.layer_id = std::move(layer_id);
  request.x = x;
  request.y = y;
  request.text = std::move(text);
  request.foreground = rgba(fr, fg, fb, fa);
  request.background = rgba(br, bg, bb, ba);
  request.padding = EdgeInsets{padding_top, padding_left, padding_bottom, padding_right};
  request.corner_radius = corner_radius;
  request.duration_ms = duration_ms;
  return answer(c->show_overlay_status(request));
}

NativeActionResponse move_overlay_cursor(NativeOverlayControllerObject* controller, std::string cursor_id, double x,
                                         double y, std::string label, std::string variant, std::uint64_t duration_ms,
                                         double fr, double fg, double fb, double fa, double br, double bg, double bb,
                                         double ba, double padding_top, double padding_right, double padding_bottom,
                                         double padding_left, double corner_radius, double sprite_size,
                                         double label_gap, NativeCursorShadow shadow) {
  return cursor(controller, std::move(cursor_id), x, y, std::move(label), std::move(variant), std::nullopt,
                duration_ms, rgba(fr, fg, fb, fa), rgba(br, bg, bb, ba),
                {padding_top, padding_left, padding_bottom, padding_right}, corner_radius, sprite_size, label_gap,
                shadow);
}

NativeActionResponse move_overlay_cursor_svg(NativeOverlayControllerObject* controller, std::string cursor_id,
                                             double x, double y, std::string label, std::string svg,
                                             std::uint64_t duration_ms, double fr, double fg, double fb, double fa,
                                             double br, double bg, double bb, double ba, double padding_top,
                                             double padding_right, double padding_bottom, double padding_left,
                                             double corner_radius, double sprite_size, double label_gap,
                                             NativeCursorShadow shadow) {
  return cursor(controller, std::move(cursor_id), x, y, std::move(label), {}, std::move(svg), duration_ms,
                rgba(fr, fg, fb, fa), rgba(br, bg, bb, ba), {padding_top, padding_left, padding_bottom, padding_right},
                corner_radius, sprite_size, label_gap, shadow);
}

NativeActionResponse hide_overlay_cursor(NativeOverlayControllerObject* controller) {
  auto* c = controller_of(controller);
  if (!c) return NativeActionResponse{true, std::nullopt, std::nullopt};  // nothing was ever shown
  return answer(c->hide_overlay_cursor());
}

NativeActionResponse shutdown_overlay_cursor(NativeOverlayControllerObject* controller) {
  auto* c = controller_of(controller);
  if (!c) return NativeActionResponse{true, std::nullopt, std::nullopt};
  return answer(c->shutdown_overlay_cursor());
}

NativeActionResponse pump_overlay_events(std::uint64_t duration_ms) {
  // The window service's own thread keeps the windows drawn; this thread
  // only waits, in slices short enough to notice a cancellation.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(duration_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (const CancelCheck* check = current_cancellation(); check && *check && (*check)()) break;
    auto slice = std::min<std::chrono::steady_clock::time_point>(
        until, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    std::this_thread::sleep_until(slice);
  }
  return NativeActionResponse{true, std::nullopt, std::nullopt};
}

}  // namespace kiv::driver_overlay_macos::native

namespace kiv::driver_overlay_macos {

void install_overlay_windows_factory(kiv::platform::OverlayWindowsFactory factory) {
  native::Process& p = native::process();
  std::lock_guard lock(p.mutex);
  if (!p.windows) p.factory = std::move(factory);
}

std::vector<std::string> overlay_module_candidates() {
  return kiv::platform::module_candidates(native::kOverlayNativeFile, KIV_OVERLAY_NATIVE_BUILD_PATH);
}

void set_overlay_module_candidates_for_testing(std::vector<std::string> candidates) {
  native::Process& p = native::process();
  std::lock_guard lock(p.mutex);
  p.candidates = std::move(candidates);
  p.candidates_chosen = true;
  p.table.reset();
}

}  // namespace kiv::driver_overlay_macos
