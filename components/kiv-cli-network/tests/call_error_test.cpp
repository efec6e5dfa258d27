// The client library's capability errors as the plain routed errors.
#include <gtest/gtest.h>

#include "kiv/cli_network/runner/call_error.hpp"

namespace kiv::cli_network::runner {
namespace {

using kiv::client::runner::CapabilityError;
using Kind = kiv::network::RunnerCallError::Kind;

kiv::error::ClientError client_error(int code) {
  return kiv::error::ClientError::from_status("Runner capability RPC", kiv::error::GrpcStatus(code, "no"));
}

TEST(RoutedCallError, EveryKindKeepsItsTextCodeAndProgress) {
  kiv::driver_common::KeyboardInputProgress progress;
  progress.action_index = 1;
  progress.completed_presses = 2;
  const CapabilityError errors[] = {
      CapabilityError::status(client_error(7)),
      CapabilityError::keyboard_progress(client_error(3), progress),
      CapabilityError::invalid_request("Runner route must include runner_class"),
      CapabilityError::invalid_response("CaptureDisplay response omitted CapturedFrame"),
  };
  const Kind kinds[] = {Kind::Status, Kind::KeyboardProgress, Kind::InvalidRequest, Kind::InvalidResponse};
  const int codes[] = {7, 3, 2, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto plain = to_plain(errors[i]);
    EXPECT_EQ(plain.kind, kinds[i]);
    EXPECT_EQ(plain.grpc_code, codes[i]);
    const std::string prefix = i == 2 ? "Runner request is invalid: " : i == 3 ? "Runner response is invalid: " : "";
    EXPECT_EQ(prefix + plain.message, errors[i].to_string());
    EXPECT_EQ(plain.progress, i == 1 ? progress : kiv::driver_common::KeyboardInputProgress{});
  }
}

}  // namespace
}  // namespace kiv::cli_network::runner
