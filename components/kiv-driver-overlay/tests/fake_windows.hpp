#pragma once
// This test process's overlay window service: a fake that records what the
// overlay module drew, installed before the first overlay.

#include <memory>

#include "kiv/driver_overlay_macos/overlay_windows_access.hpp"
#include "kiv/platform/fake_overlay_windows.hpp"

namespace kiv::driver_overlay {

// Forwards to the process's one fake, which outlives every controller.
class ForwardingWindows final : public kiv::platform::OverlayWindows {
 public:
  explicit ForwardingWindows(kiv::platform::FakeOverlayWindows& fake) : fake_(fake) {}
  kiv::platform::Status connect() override { return fake_.connect(); }
  kiv::platform::Result<kiv::platform::OverlayWindowId> create(const std::string& name) override {
    return fake_.create(name);
  }
  kiv::platform::Status present(kiv::platform::OverlayWindowId window,
                                const kiv::platform::OverlayFrame& frame) override {
    return fake_.present(window, frame);
  }
  kiv::platform::Status hide(kiv::platform::OverlayWindowId window) override { return fake_.hide(window); }
  void destroy(kiv::platform::OverlayWindowId window) override { fake_.destroy(window); }
  kiv::platform::Result<std::vector<kiv::platform::OverlayMonitor>> monitors() override { return fake_.monitors(); }
  kiv::platform::Result<kiv::platform::Point> pointer() override { return fake_.pointer(); }

 private:
  kiv::platform::FakeOverlayWindows& fake_;
};

inline kiv::platform::FakeOverlayWindows& fake_windows() {
  static auto* fake = [] {
    auto* made = new kiv::platform::FakeOverlayWindows;
    kiv::driver_overlay_macos::install_overlay_windows_factory(
        [made] { return std::make_unique<ForwardingWindows>(*made); });
    return made;
  }();
  return *fake;
}

}  // namespace kiv::driver_overlay
