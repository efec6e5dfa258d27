#include "kiv/driver_macos/overlay_api.hpp"

#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_overlay/overlay.hpp"

namespace kiv::driver_macos {

namespace {

kiv::base::Status<kiv::driver_common::DriverError> forwarded(
    kiv::base::Status<kiv::driver_overlay::OverlayError> outcome) {
  if (!outcome) return kiv::base::err(session::backend(outcome.error().to_string()));
  return kiv::base::Ok{};
}

}  // namespace

kiv::base::Status<kiv::driver_common::DriverError> OverlayApi::show(
    const kiv::driver_overlay_common::Overlay& overlay, const kiv::driver_overlay_common::ShowOptions& options,
    const std::function<bool()>& cancelled) const {
  return forwarded(kiv::driver_overlay::show(overlay, options, cancelled));
}

kiv::base::Status<kiv::driver_common::DriverError> OverlayApi::remove() const {
  return forwarded(kiv::driver_overlay::remove());
}

}  // namespace kiv::driver_macos
