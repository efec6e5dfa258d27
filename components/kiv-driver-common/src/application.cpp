#include "kiv/driver_common/application.hpp"

namespace kiv::driver_common {
namespace {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

kiv::base::Json status_with(const char* status, const char* key, const std::string& value) {
  kiv::base::Json out = kiv::base::Json::object();
  out["status"] = status;
  out[key] = value;
  return out;
}

}  // namespace

using Verification = ApplicationActivationVerification;

void to_json(kiv::base::Json& out, const Verification& verification) {
  out = std::visit(Overloaded{
                       [](const Verification::VerifiedForeground& v) {
                         return status_with("verified_foreground", "observed_bundle_id", v.observed_bundle_id);
                       },
                       [](const Verification::ActivationOnlyForegroundMismatch& v) {
                         return status_with("activation_only_foreground_mismatch", "observed_bundle_id",
                                            v.observed_bundle_id);
                       },
                       [](const Verification::ActivationOnlyVerificationUnavailable& v) {
                         return status_with("activation_only_verification_unavailable", "reason", v.reason);
                       },
                   },
                   verification.kind);
}

void to_json(kiv::base::Json& out, const ApplicationActivationResult& result) {
  out = kiv::base::Json::object();
  out["requested_bundle_id"] = result.requested_bundle_id;
  out["verification"] = result.verification;
}

}  // namespace kiv::driver_common
