// Human approval prompt: not provided by this build yet, so every request
// answers Unavailable.

#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

namespace {
constexpr const char* humanApprovalMechanism = "local_auth_device_owner_authentication";
}

NativeHumanApprovalResponse request_human_approval(std::string, std::uint64_t) {
  NativeHumanApprovalResponse response;
  response.status = NativeHumanApprovalStatus::Unavailable;
  response.approved_at_unix_ms = 0;
  response.mechanism = humanApprovalMechanism;
  response.error_message = notAvailableMessage("request_human_approval");
  response.recovery_hint = notAvailableRecovery("request_human_approval");
  return response;
}

}  // namespace kiv::driver_macos::native
