#include "kiv/driver_overlay/overlay.hpp"
#include "kiv/driver_overlay/theme.hpp"

namespace kiv::driver_overlay {
namespace {

using kiv::driver_overlay_common::Overlay;
using kiv::driver_overlay_common::ShowOptions;

// Stands in for the native renderer until it is built: draws nothing.
kiv::base::Status<OverlayError> render(const Overlay&, const ShowOptions&) {
  return kiv::base::err(OverlayError::unavailable(kRendererNotBuilt));
}

}  // namespace

kiv::base::Status<OverlayError> show(const Overlay& overlay, const ShowOptions& options) {
  auto theme = theme_from_env();
  if (!theme) return kiv::base::err(std::move(theme).error());
  if (!theme.value()) return render(overlay, options);
  auto themed = theme.value()->apply(overlay);
  if (!themed) return kiv::base::err(OverlayError::invalid_theme(std::move(themed).error()));
  return render(themed.value(), options);
}

kiv::base::Status<OverlayError> remove() { return kiv::base::err(OverlayError::unavailable(kRendererNotBuilt)); }

}  // namespace kiv::driver_overlay
