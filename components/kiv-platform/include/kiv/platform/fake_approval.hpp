#pragma once
// A scripted device-owner approval for tests: answers what the test set and
// remembers what it was asked.

#include <vector>

#include "kiv/platform/approval.hpp"

namespace kiv::platform {

struct ApprovalRequest {
  std::string reason;
  std::chrono::milliseconds timeout;
  friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
};

class FakeApproval final : public Approval {
 public:
  ApprovalAnswer answer{ApprovalOutcome::approved, std::nullopt};
  std::vector<ApprovalRequest> requests;

  ApprovalAnswer request(const std::string& reason, std::chrono::milliseconds timeout) override {
    requests.push_back({reason, timeout});
    return answer;
  }
};

}  // namespace kiv::platform
