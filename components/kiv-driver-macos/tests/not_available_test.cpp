// The functions this build does not provide answer complete responses
// through the C ABI, with the "not available yet" message and a hint.

#include <gtest/gtest.h>

#include <regex>

#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos {
namespace {

using namespace native;

const std::regex kTimestamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$");

template <typename Response>
void expect_not_available(const Response& response, const std::string& operation) {
  EXPECT_EQ(response.error_message, operation + " is not available yet in this build");
  EXPECT_EQ(response.recovery_hint, "use a kiv build that provides " + operation);
}

}  // namespace
}  // namespace kiv::driver_macos

extern "C" int kiv_driver_approval_from_c(void);

TEST(NotAvailable, AnswersCallersInC) { EXPECT_EQ(kiv_driver_approval_from_c(), 0); }
