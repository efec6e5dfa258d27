#pragma once
// What the driver saw after asking an application to come to the front.

#include <string>
#include <variant>

#include "kiv/base/json.hpp"

namespace kiv::driver_common {

struct ApplicationActivationVerification {
  // The frontmost application is the requested one.
  struct VerifiedForeground {
    std::string observed_bundle_id;
    friend bool operator==(const VerifiedForeground&, const VerifiedForeground&) = default;
  };
  // Activation was requested but another application is frontmost.
  struct ActivationOnlyForegroundMismatch {
    std::string observed_bundle_id;
    friend bool operator==(const ActivationOnlyForegroundMismatch&, const ActivationOnlyForegroundMismatch&) = default;
  };
  // Activation was requested but the frontmost application could not be read.
  struct ActivationOnlyVerificationUnavailable {
    std::string reason;
    friend bool operator==(const ActivationOnlyVerificationUnavailable&,
                           const ActivationOnlyVerificationUnavailable&) = default;
  };

  std::variant<VerifiedForeground, ActivationOnlyForegroundMismatch, ActivationOnlyVerificationUnavailable> kind;

  friend bool operator==(const ApplicationActivationVerification&, const ApplicationActivationVerification&) = default;
};

struct ApplicationActivationResult {
  std::string requested_bundle_id;
  ApplicationActivationVerification verification;
  friend bool operator==(const ApplicationActivationResult&, const ApplicationActivationResult&) = default;
};

// {"status":"verified_foreground","observed_bundle_id":…},
// {"status":"activation_only_foreground_mismatch","observed_bundle_id":…} or
// {"status":"activation_only_verification_unavailable","reason":…}
void to_json(kiv::base::Json& out, const ApplicationActivationVerification& verification);
// {"requested_bundle_id":…,"verification":{…}}
void to_json(kiv::base::Json& out, const ApplicationActivationResult& result);

}  // namespace kiv::driver_common
