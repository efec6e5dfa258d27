#include "kiv/driver_macos/activation.hpp"

#include "kiv/driver_common/text.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "settle.hpp"
#include "window_text_rules.hpp"

namespace kiv::driver_macos::application {

using Verification = ApplicationActivationVerification;

kiv::base::Result<foreground::ForegroundRequest, DriverError> activation_script(std::string_view bundle_id) {
  const std::string_view trimmed = kiv::driver_common::trim_unicode_whitespace(bundle_id);
  if (trimmed.empty()) {
    return kiv::base::err(session::invalid_input("application activation requires a non-empty bundle id"));
  }
  return foreground::ForegroundRequest::for_bundle_id(std::string(trimmed));
}

kiv::base::Status<DriverError> run_activation_script(foreground::ForegroundControl& control,
                                                     const foreground::ForegroundRequest& request) {
  return control.bring_to_front(request);
}

ApplicationActivationVerification activation_verification(
    std::string_view requested_bundle_id, const kiv::base::Result<std::string, std::string>& observation) {
  if (!observation) return {Verification::ActivationOnlyVerificationUnavailable{observation.error()}};
  const std::string& observed = *observation;
  if (ascii_equal(observed, requested_bundle_id)) return {Verification::VerifiedForeground{observed}};
  if (!kiv::driver_common::is_blank(observed)) return {Verification::ActivationOnlyForegroundMismatch{observed}};
  return {Verification::ActivationOnlyVerificationUnavailable{
      "WindowServer observation did not identify a frontmost application bundle id"}};
}

}  // namespace kiv::driver_macos::application

namespace kiv::driver_macos::driver {

MacosDriverSession::MacosDriverSession()
    : MacosDriverSession(foreground::platform_foreground_control(), native::window::bridge_window_lister()) {}

MacosDriverSession::MacosDriverSession(std::shared_ptr<foreground::ForegroundControl> foreground,
                                       native::window::WindowLister lister)
    : foreground_(std::move(foreground)), lister_(std::move(lister)) {}

kiv::base::Result<kiv::driver_common::ApplicationActivationResult, kiv::driver_common::DriverError>
MacosDriverSession::activate_bundle_id(std::string_view bundle_id, kiv::base::Duration settle) const {
  auto request = application::activation_script(bundle_id);
  if (!request) return kiv::base::err(std::move(request).error());
  if (auto ran = application::run_activation_script(*foreground_, *request); !ran) {
    return kiv::base::err(std::move(ran).error());
  }
  sleep_settle(settle);

  native::NativeWindowListRequest front_request;
  front_request.limit = 1;
  auto listing = native::window::list_windows(front_request, lister_);
  kiv::base::Result<std::string, std::string> observation =
      listing ? kiv::base::Result<std::string, std::string>(listing->frontmost_app_bundle_id)
              : kiv::base::err("frontmost application observation failed: " + listing.error());
  return kiv::driver_common::ApplicationActivationResult{
      request->app, application::activation_verification(request->app, observation)};
}

}  // namespace kiv::driver_macos::driver
