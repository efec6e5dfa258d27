#pragma once
// Application activation by bundle id, and what the window listing reports
// in front afterwards.

#include <concepts>
#include <memory>
#include <string>
#include <string_view>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/application.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_macos/foreground_control.hpp"
#include "kiv/driver_macos/window_listing.hpp"

namespace kiv::driver_macos::application {

using kiv::driver_common::ApplicationActivationResult;
using kiv::driver_common::ApplicationActivationVerification;
using kiv::driver_common::DriverError;

inline constexpr kiv::base::Duration kDefaultActivationSettle = kiv::base::Duration::from_millis(150);

// The request for the trimmed bundle id, its script the AppleScript
// activation line; InvalidInput "application activation requires a non-empty
// bundle id" when it is blank.
kiv::base::Result<foreground::ForegroundRequest, DriverError> activation_script(std::string_view bundle_id);

// Runs one foreground request; a refusal is Backend
// "application activation failed: {reason}".
kiv::base::Status<DriverError> run_activation_script(foreground::ForegroundControl& control,
                                                     const foreground::ForegroundRequest& request);

// `observation` is the frontmost bundle id, or the text of the failure to
// observe it.
ApplicationActivationVerification activation_verification(
    std::string_view requested_bundle_id, const kiv::base::Result<std::string, std::string>& observation);

template <typename T>
concept ApplicationControl = requires(T& control, std::string_view bundle_id, kiv::base::Duration settle) {
  { control.activate_bundle_id(bundle_id, settle) } -> std::same_as<kiv::base::Result<ApplicationActivationResult, DriverError>>;
};

}  // namespace kiv::driver_macos::application

namespace kiv::driver_macos::driver {

// The session's application control.
class MacosDriverSession {
 public:
  MacosDriverSession();  // the real desktop
  MacosDriverSession(std::shared_ptr<foreground::ForegroundControl> foreground,
                     native::window::WindowLister lister);

  // Activates, sleeps `settle` when it is not zero, then reports which
  // application the window listing shows in front.
  kiv::base::Result<kiv::driver_common::ApplicationActivationResult, kiv::driver_common::DriverError>
  activate_bundle_id(std::string_view bundle_id, kiv::base::Duration settle) const;

 private:
  std::shared_ptr<foreground::ForegroundControl> foreground_;
  native::window::WindowLister lister_;
};

static_assert(application::ApplicationControl<const MacosDriverSession>);

}  // namespace kiv::driver_macos::driver
