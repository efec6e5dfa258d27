#include "kiv/driver_overlay/overlay.hpp"
#include "kiv/driver_overlay/theme.hpp"
#include "kiv/driver_overlay_macos/render.hpp"

namespace kiv::driver_overlay {
namespace {

using kiv::driver_overlay_common::Overlay;
using kiv::driver_overlay_common::ShowOptions;

kiv::base::Status<OverlayError> rendered(const Overlay& overlay, const ShowOptions& options,
                                         const CancelCheck& cancelled) {
  auto drawn = kiv::driver_overlay_macos::render(overlay, options, cancelled);
  if (drawn) return kiv::base::Ok{};
  auto failure = std::move(drawn).error();
  if (failure.unavailable) return kiv::base::err(OverlayError::unavailable(std::move(failure.text)));
  return kiv::base::err(OverlayError::backend_failed(std::move(failure.text)));
}

}  // namespace

kiv::base::Status<OverlayError> show(const Overlay& overlay, const ShowOptions& options, const CancelCheck& cancelled) {
  auto theme = theme_from_env();
  if (!theme) return kiv::base::err(std::move(theme).error());
  if (!theme.value()) return rendered(overlay, options, cancelled);
  auto themed = theme.value()->apply(overlay);
  if (!themed) return kiv::base::err(OverlayError::invalid_theme(std::move(themed).error()));
  return rendered(themed.value(), options, cancelled);
}

kiv::base::Status<OverlayError> remove() {
  auto removed = kiv::driver_overlay_macos::remove();
  if (!removed) return kiv::base::err(OverlayError::backend_failed(std::move(removed).error()));
  return kiv::base::Ok{};
}

}  // namespace kiv::driver_overlay
