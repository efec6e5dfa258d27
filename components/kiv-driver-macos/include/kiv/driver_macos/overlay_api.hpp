#pragma once
// The session's overlay facade: forwards to the overlay subsystem and turns
// its failures into driver errors. `cancelled`, when given, stops a show
// at its next frame and removes the overlay.

#include <functional>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_overlay_common/overlay.hpp"

namespace kiv::driver_macos {

class OverlayApi {
 public:
  // A failure is Backend with the overlay error's own text.
  kiv::base::Status<kiv::driver_common::DriverError> show(const kiv::driver_overlay_common::Overlay& overlay,
                                                         const kiv::driver_overlay_common::ShowOptions& options,
                                                         const std::function<bool()>& cancelled = {}) const;
  kiv::base::Status<kiv::driver_common::DriverError> remove() const;
};

}  // namespace kiv::driver_macos
