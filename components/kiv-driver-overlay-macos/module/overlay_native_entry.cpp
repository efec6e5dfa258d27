// The module's one exported function.

#include <new>

#include "controller.hpp"
#include "kiv/base/start_thread.hpp"
#include "overlay_native_api.hpp"

namespace {

using namespace kiv::driver_overlay_macos::native;

constexpr std::size_t kFontLookupRoom = 5;

// No exception leaves the module: a drawing that runs out of memory is a
// failed overlay, never the end of the process that shows it.
class GuardedController final : public NativeController {
 public:
  explicit GuardedController(kiv::platform::OverlayWindows& windows)
      : controller_(windows, steady_controller_clock()) {}

  void set_cancellation(CancelCheck cancelled) override { controller_.set_cancellation(std::move(cancelled)); }
  NativeAnswer show_overlay_outline(const OutlineRequest& request) override {
    return drawn([&] { return controller_.show_overlay_outline(request); });
  }
  NativeAnswer show_overlay_status(const StatusRequest& request) override {
    return drawn([&] { return controller_.show_overlay_status(request); });
  }
  NativeAnswer move_overlay_cursor(const CursorRequest& request) override {
    return drawn([&] { return controller_.move_overlay_cursor(request); });
  }
  NativeAnswer hide_overlay_cursor() override {
    return guarded([&] { return controller_.hide_overlay_cursor(); });
  }
  NativeAnswer shutdown_overlay_cursor() override {
    return guarded([&] { return controller_.shutdown_overlay_cursor(); });
  }

 private:
  // A call that may lay text out: pango looks fonts up on threads of its
  // own, up to four at once (the process's first look-up reads fontconfig's
  // setup while the first font's match and sort run, and the next font's
  // may start before those end). One thread more than that is started: the
  // C library keeps four stacks (40 MiB), and the fifth's room is left to
  // what fontconfig allocates meanwhile (it crashes when an allocation fails).
  template <typename Call>
  static NativeAnswer drawn(Call call) noexcept {
    return guarded([&] {
      if (auto room = kiv::base::make_room_for_threads(kFontLookupRoom); !room) {
        return NativeAnswer::error(std::move(room).error(), std::string(kiv::base::kNoThreadRecovery));
      }
      return call();
    });
  }

  template <typename Call>
  static NativeAnswer guarded(Call call) noexcept {
    try {
      return call();
    } catch (const std::bad_alloc&) {
      return NativeAnswer::error("there is no memory to draw the overlay", "free memory or show a smaller overlay");
    } catch (...) {
      return NativeAnswer::error("the overlay could not be drawn", "retry or run kiv doctor");
    }
  }

  Controller controller_;
};

std::unique_ptr<NativeController> make_controller(kiv::platform::OverlayWindows& windows) {
  return std::make_unique<GuardedController>(windows);
}

const OverlayNativeTable kTable{kOverlayNativeVersion, &make_controller};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OverlayNativeTable* kiv_overlay_native(std::uint32_t version) {
  return version == kOverlayNativeVersion ? &kTable : nullptr;
}
