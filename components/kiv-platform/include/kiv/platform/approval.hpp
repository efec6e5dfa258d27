#pragma once
// Asking the person who owns the device to confirm an action by
// authenticating: never a prompt that synthetic input could answer.

#include <chrono>
#include <optional>
#include <string>

namespace kiv::platform {

enum class ApprovalOutcome { approved, declined, timed_out, unavailable };

struct ApprovalAnswer {
  ApprovalOutcome outcome = ApprovalOutcome::unavailable;
  // Why, in the authentication service's words; none when it gave no reason
  // (a declined answer without one means the person simply did not approve).
  std::optional<std::string> description;
  friend bool operator==(const ApprovalAnswer&, const ApprovalAnswer&) = default;
};

class Approval {
 public:
  virtual ~Approval() = default;
  // Blocks until the owner answers or `timeout` has passed; a request that
  // timed out is withdrawn before this returns. Never fails as a whole.
  virtual ApprovalAnswer request(const std::string& reason, std::chrono::milliseconds timeout) = 0;
};

}  // namespace kiv::platform
