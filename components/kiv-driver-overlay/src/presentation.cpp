#include "kiv/driver_overlay/presentation.hpp"

#include <utility>

#include "kiv/driver_overlay/overlay.hpp"

namespace kiv::driver_overlay {

namespace common = kiv::driver_overlay_common;

std::string OverlayStatus::report_value() const {
  switch (kind) {
    case Kind::Disabled: return "disabled";
    case Kind::Shown: return "shown (" + std::to_string(layers) + " layers)";
    case Kind::Unavailable: return "unavailable: " + message;
  }
  return "disabled";
}

kiv::base::Result<OverlayStatus, std::string> present_overlay(bool dry_run, const OverlaySwitch& overlay_enabled,
                                                              const OverlayShow& show, common::Overlay overlay,
                                                              const common::ShowOptions& options) {
  if (dry_run) return OverlayStatus::disabled();
  auto enabled = overlay_enabled();
  if (!enabled) return kiv::base::err(std::move(enabled).error());
  if (!enabled.value()) return OverlayStatus::disabled();
  std::size_t count = overlay.layers.size();
  auto shown = show(overlay, options);
  if (!shown) return OverlayStatus::unavailable(std::move(shown).error());
  return OverlayStatus::shown(count);
}

OverlayShow facade_show() {
  return [](const common::Overlay& overlay, const common::ShowOptions& options) -> kiv::base::Status<std::string> {
    auto shown = show(overlay, options);
    if (!shown) return kiv::base::err(shown.error().to_string());
    return kiv::base::Ok{};
  };
}

common::ShowOptions presentation_options(kiv::base::Duration hold) {
  common::ShowOptions options;
  options.motion = common::MotionOptions{kPresentationMotion, common::Easing::EaseInOutExpo};
  options.lifecycle.removal = common::AutoRemoveAfter{hold};
  return options;
}

common::Overlay capture_overlay(const common::Rect& bounds) {
  return common::Overlay{}.with_layer(common::CaptureFrame::around(bounds));
}

}  // namespace kiv::driver_overlay
