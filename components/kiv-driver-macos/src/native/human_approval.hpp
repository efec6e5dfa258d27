#pragma once
// The answers of the human approval prompt.

#include <cstdint>
#include <optional>
#include <string>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/platform/approval.hpp"

namespace kiv::driver_macos::native {

// "enable device-owner authentication for this macOS session and retry"
std::string nativeHumanApprovalUnavailableRecoveryHint();
// Now, in milliseconds since 1970, rounded to the nearest (halves away from zero).
std::int64_t nativeHumanApprovalTimestampMs();
// The record with the mechanism always filled in.
NativeHumanApprovalResponse nativeHumanApprovalResponse(NativeHumanApprovalStatus status, std::int64_t approvedAtUnixMs,
                                                        std::optional<std::string> errorMessage,
                                                        std::optional<std::string> recoveryHint);
// The bridge answer for what the owner (or the approval service) said.
NativeHumanApprovalResponse humanApprovalFromAnswer(const kiv::platform::ApprovalAnswer& answer);

}  // namespace kiv::driver_macos::native
