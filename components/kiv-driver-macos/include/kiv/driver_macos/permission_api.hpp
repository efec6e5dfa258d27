#pragma once
// Which of the permissions that capture, input and activation need this
// process holds now, in the driver's terms.

#include <functional>
#include <memory>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/permission.hpp"
#include "kiv/driver_macos/foreground_control.hpp"
#include "kiv/driver_macos/native/permission.hpp"

namespace kiv::driver_macos {

// "granted" is granted, "missing" missing, any other name unknown.
kiv::driver_common::PermissionStatus permission_status_from_name(std::string_view name);

class PermissionApi {
 public:
  using NativeProbe = std::function<native::permission::NativePermissionReport()>;

  PermissionApi();  // the native probe and the platform's foreground control
  PermissionApi(NativeProbe native, std::shared_ptr<foreground::ForegroundControl> foreground);

  // The three native statuses by their names; automation is granted when the
  // foreground control says activation is possible, missing for any other
  // answer. Fails only when the desktop did not answer the probe in time.
  kiv::base::Result<kiv::driver_common::PermissionProbe, kiv::driver_common::DriverError> probe() const;

 private:
  NativeProbe native_;
  std::shared_ptr<foreground::ForegroundControl> foreground_;
};

}  // namespace kiv::driver_macos
