#pragma once
// Window-targeted clicking, implemented by a driver session.

#include "kiv/base/result.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_common/window.hpp"

namespace kiv::driver_common {

class WindowInput {
 public:
  virtual ~WindowInput() = default;

  // Clicks at (x, y), logical points relative to the top-left corner of the
  // window's frame.
  virtual kiv::base::Result<InputActionResult, DriverError> click(const Window& window, const ClickOptions& options,
                                                                  double x, double y) = 0;
};

}  // namespace kiv::driver_common
