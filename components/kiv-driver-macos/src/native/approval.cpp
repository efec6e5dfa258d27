// Human approval: the device owner confirms one pending action by
// authenticating through the platform's approval service.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/helpers.hpp"
#include "native/human_approval.hpp"

namespace kiv::driver_macos::native {

namespace {

constexpr const char* humanApprovalMechanism = "local_auth_device_owner_authentication";
constexpr const char* kDefaultReason = "Approve one KIV candidate action.";
constexpr const char* kDeclinedHint = "invoke the command again and approve the system prompt to continue";
// Far beyond any real wait; keeps the deadline arithmetic finite.
constexpr std::uint64_t kMaxTimeoutMs = 24ULL * 60 * 60 * 1000;

}  // namespace

std::string nativeHumanApprovalUnavailableRecoveryHint() {
  return "enable device-owner authentication for this macOS session and retry";
}

std::int64_t nativeHumanApprovalTimestampMs() {
  std::chrono::duration<double> since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::int64_t>(std::llround(since_epoch.count() * 1000));
}

NativeHumanApprovalResponse nativeHumanApprovalResponse(NativeHumanApprovalStatus status, std::int64_t approvedAtUnixMs,
                                                        std::optional<std::string> errorMessage,
                                                        std::optional<std::string> recoveryHint) {
  NativeHumanApprovalResponse response;
  response.status = status;
  response.approved_at_unix_ms = approvedAtUnixMs;
  response.mechanism = humanApprovalMechanism;
  response.error_message = std::move(errorMessage);
  response.recovery_hint = std::move(recoveryHint);
  return response;
}

NativeHumanApprovalResponse humanApprovalFromAnswer(const kiv::platform::ApprovalAnswer& answer) {
  using kiv::platform::ApprovalOutcome;
  switch (answer.outcome) {
    case ApprovalOutcome::approved:
      return nativeHumanApprovalResponse(NativeHumanApprovalStatus::Approved, nativeHumanApprovalTimestampMs(),
                                         std::nullopt, std::nullopt);
    case ApprovalOutcome::declined:
      return nativeHumanApprovalResponse(NativeHumanApprovalStatus::Declined, 0,
                                         answer.description ? nativeSanitize(*answer.description)
                                                            : "human approval was not granted",
                                         kDeclinedHint);
    case ApprovalOutcome::timed_out:
      return nativeHumanApprovalResponse(NativeHumanApprovalStatus::TimedOut, 0, "timed out waiting for human approval",
                                         "invoke the command again and approve before the timeout expires");
    case ApprovalOutcome::unavailable:
      break;
  }
  return nativeHumanApprovalResponse(NativeHumanApprovalStatus::Unavailable, 0, nativeSanitize(answer.description),
                                     nativeHumanApprovalUnavailableRecoveryHint());
}

NativeHumanApprovalResponse request_human_approval(std::string reason, std::uint64_t timeout_ms) {
  std::string shown = nativeSanitize(reason);
  if (shown.empty()) shown = kDefaultReason;
  auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(timeout_ms, kMaxTimeoutMs)));
  auto platform = current_platform();
  if (!platform) {
    return humanApprovalFromAnswer({kiv::platform::ApprovalOutcome::unavailable, "no desktop session is available"});
  }
  return humanApprovalFromAnswer(platform->approval().request(shown, timeout));
}

}  // namespace kiv::driver_macos::native
