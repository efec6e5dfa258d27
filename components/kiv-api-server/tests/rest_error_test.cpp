// Problem documents and the gRPC-to-HTTP table.
#include <gtest/gtest.h>

#include "kiv/api_server/rest_error.hpp"

namespace {

using kiv::api_server::RestError;
using kiv::http::rpc::Code;
using kiv::http::rpc::Status;

TEST(RestErrorTest, EveryGrpcCodeHasItsHttpStatusAndCode) {
  struct Row {
    int code;
    std::uint16_t status;
    const char* title;
  };
  const Row rows[] = {{0, 500, "internal"},   {1, 499, "cancelled"},        {2, 500, "unknown"},
                      {3, 400, "invalid_argument"}, {4, 504, "deadline_exceeded"}, {5, 404, "not_found"},
                      {6, 409, "already_exists"}, {7, 403, "permission_denied"}, {8, 429, "resource_exhausted"},
                      {9, 409, "failed_precondition"}, {10, 409, "aborted"}, {11, 400, "out_of_range"},
                      {12, 501, "unimplemented"}, {13, 500, "internal"},    {14, 503, "unavailable"},
                      {15, 500, "data_loss"}, {16, 401, "unauthenticated"}, {17, 500, "internal"}};
  for (const auto& row : rows) {
    auto error = RestError::from(Status::with(static_cast<Code>(row.code), "m" + std::to_string(row.code)));
    EXPECT_EQ(error.status, row.status) << row.code;
    EXPECT_EQ(error.code, row.title) << row.code;
    EXPECT_EQ(error.message, "m" + std::to_string(row.code));
  }
}

TEST(RestErrorTest, TheDocumentIsCompactInMemberOrderAndEscaped) {
  EXPECT_EQ(RestError::from(Status::with(Code::not_found, "unknown API namespace")).document(),
            R"({"detail":"unknown API namespace","status":404,"title":"not_found","type":"urn:kiv:error:not_found"})");
  EXPECT_EQ(RestError::from(Status::with(Code::unavailable, "a \"q\" \\ b\nc")).document(),
            R"({"detail":"a \"q\" \\ b\nc","status":503,"title":"unavailable","type":"urn:kiv:error:unavailable"})");
  EXPECT_EQ(RestError::from(Status::with(Code::cancelled, "")).document(),
            R"({"detail":"","status":499,"title":"cancelled","type":"urn:kiv:error:cancelled"})");
}

}  // namespace
