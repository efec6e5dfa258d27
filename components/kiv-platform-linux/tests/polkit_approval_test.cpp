// Approval as root: polkit would authorize without asking anyone, so the
// answer is unavailable before polkit is even reached.

#include <gtest/gtest.h>
#include <unistd.h>

#include "polkit_approval.hpp"

namespace kiv::platform::linux_x11 {
namespace {

TEST(PolkitApprovalAsRoot, IsUnavailableBecauseNobodyWouldBeAsked) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root is authorized by polkit without authentication";
  auto answer = make_polkit_approval()->request("Approve the test", std::chrono::seconds(5));
  EXPECT_EQ(answer, (ApprovalAnswer{ApprovalOutcome::unavailable,
                                    "polkit authorizes the root user without authentication, so nobody would be asked"}));
}

}  // namespace
}  // namespace kiv::platform::linux_x11
