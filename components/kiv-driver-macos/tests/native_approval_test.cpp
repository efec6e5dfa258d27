// Human approval against a scripted approval service: what the owner's
// answer becomes on the bridge, the reason and time-out handed over.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"

namespace kiv::driver_macos::native {
namespace {

namespace p = kiv::platform;
using namespace std::chrono_literals;

constexpr const char* kMechanism = "local_auth_device_owner_authentication";
constexpr const char* kUnavailableHint = "enable device-owner authentication for this macOS session and retry";
constexpr const char* kDeclinedHint = "invoke the command again and approve the system prompt to continue";

class HumanApproval : public ::testing::Test {
 protected:
  void SetUp() override { install_platform(fake); }
  void TearDown() override { install_platform(nullptr); }
  p::FakeApproval& approval() { return fake->fake_approval(); }

  std::shared_ptr<p::FakePlatform> fake = std::make_shared<p::FakePlatform>();
};

struct AnswerCase {
  const char* name;
  p::ApprovalOutcome outcome;
  const char* description;  // none when null
  NativeHumanApprovalStatus status;
  const char* message;
  const char* hint;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ApprovalAnswers : public HumanApproval, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ApprovalAnswers, BecomeTheStatusAndTextsWithTheMechanism) {
  const auto& c = GetParam();
  approval().answer = {c.outcome, c.description ? std::optional<std::string>(c.description) : std::nullopt};
  auto response = bridge::request_human_approval("Delete the file?", 30000);
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(response.approved_at_unix_ms, 0);
  EXPECT_EQ(response.mechanism, kMechanism);
  EXPECT_EQ(response.error_message, c.message);
  EXPECT_EQ(response.recovery_hint, c.hint);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ApprovalAnswers,
    ::testing::Values(
        AnswerCase{"dismissed", p::ApprovalOutcome::declined, "the device owner dismissed\nthe request ",
                   NativeHumanApprovalStatus::Declined, "the device owner dismissed the request", kDeclinedHint},
        AnswerCase{"failed", p::ApprovalOutcome::declined, nullptr, NativeHumanApprovalStatus::Declined,
                   "human approval was not granted", kDeclinedHint},
        AnswerCase{"timed_out", p::ApprovalOutcome::timed_out, nullptr, NativeHumanApprovalStatus::TimedOut,
                   "timed out waiting for human approval",
                   "invoke the command again and approve before the timeout expires"},
        AnswerCase{"no_agent", p::ApprovalOutcome::unavailable, "no polkit authentication agent\tis available",
                   NativeHumanApprovalStatus::Unavailable, "no polkit authentication agent is available",
                   kUnavailableHint},
        AnswerCase{"unavailable_without_reason", p::ApprovalOutcome::unavailable, nullptr,
                   NativeHumanApprovalStatus::Unavailable, "", kUnavailableHint}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(HumanApproval, ApprovalCarriesTheMomentAfterTheAnswerAndNoFailureFields) {
  approval().answer = {p::ApprovalOutcome::approved, std::nullopt};
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto response = bridge::request_human_approval("Proceed?", 1000);
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count() + 1;
  EXPECT_EQ(response.status, NativeHumanApprovalStatus::Approved);
  EXPECT_GE(response.approved_at_unix_ms, before);
  EXPECT_LE(response.approved_at_unix_ms, after);
  EXPECT_EQ(response.mechanism, kMechanism);
  EXPECT_FALSE(response.error_message.has_value());
  EXPECT_FALSE(response.recovery_hint.has_value());
}

struct RequestCase {
  const char* name;
  std::string reason;
  std::uint64_t timeout_ms;
  p::ApprovalRequest expected;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ApprovalRequests : public HumanApproval, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ApprovalRequests, HandTheCleanReasonAndTheTimeOutOver) {
  const auto& c = GetParam();
  bridge::request_human_approval(c.reason, c.timeout_ms);
  ASSERT_EQ(approval().requests.size(), 1u);
  EXPECT_EQ(approval().requests[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ApprovalRequests,
    ::testing::Values(
        RequestCase{"empty_reason", "", 0, {"Approve one KIV candidate action.", 0ms}},
        RequestCase{"blank_reason", " \t\r\n ", 1500, {"Approve one KIV candidate action.", 1500ms}},
        RequestCase{"reason_on_one_line", "Send the\nmail\r\nnow?", 20000, {"Send the mail  now?", 20000ms}},
        RequestCase{"endless_time_out_is_capped", "Go?", std::numeric_limits<std::uint64_t>::max(), {"Go?", 24h}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HumanApprovalWithoutDesktop, IsUnavailableWithTheHint) {
  install_platform(nullptr);
  auto response = bridge::request_human_approval("", 0);
  EXPECT_EQ(response.status, NativeHumanApprovalStatus::Unavailable);
  EXPECT_EQ(response.approved_at_unix_ms, 0);
  EXPECT_EQ(response.mechanism, kMechanism);
  EXPECT_EQ(response.error_message, "no desktop session is available");
  EXPECT_EQ(response.recovery_hint, kUnavailableHint);
}

}  // namespace
}  // namespace kiv::driver_macos::native
