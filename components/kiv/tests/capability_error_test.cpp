#include <gtest/gtest.h>

#include "kiv/client/runner/capability_error.hpp"

namespace {

using kiv::error::ClientError;

TEST(CapabilityError, TextsOfTheFourKinds) {
  using namespace kiv::client::runner;
  auto status = capability_status(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "kiv-run-id is not valid gRPC metadata"));
  EXPECT_EQ(status.kind(), CapabilityError::Kind::Status);
  EXPECT_EQ(status.to_string(),
            "Runner capability RPC failed: code: 'Client specified an invalid argument', message: \"kiv-run-id is not "
            "valid gRPC metadata\"");
  EXPECT_EQ(status.client_error()->category(), kiv::error::ClientErrorCategory::InvalidArgument);
  auto progress = CapabilityError::keyboard_progress(
      ClientError::from_status("InputKeyboard", kiv::error::from_grpc(::grpc::Status(::grpc::StatusCode::ABORTED, "boom"))), {});
  EXPECT_EQ(progress.to_string(), "InputKeyboard failed: code: 'The operation was aborted', message: \"boom\"");
  EXPECT_NE(progress.progress(), nullptr);
  EXPECT_EQ(CapabilityError::invalid_request("x").to_string(), "Runner request is invalid: x");
  auto missing = required(std::optional<int>{}, "FindWindowText response omitted source capture");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), "Runner response is invalid: FindWindowText response omitted source capture");
  EXPECT_EQ(required(std::optional<int>{3}, "unused").value(), 3);
}

}  // namespace
