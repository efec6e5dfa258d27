// The module's one exported function.

#include "controller.hpp"
#include "overlay_native_api.hpp"

namespace {

using namespace kiv::driver_overlay_macos::native;

std::unique_ptr<NativeController> make_controller(kiv::platform::OverlayWindows& windows) {
  return std::make_unique<Controller>(windows, steady_controller_clock());
}

const OverlayNativeTable kTable{kOverlayNativeVersion, &make_controller};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OverlayNativeTable* kiv_overlay_native(std::uint32_t version) {
  return version == kOverlayNativeVersion ? &kTable : nullptr;
}
