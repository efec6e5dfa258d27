#include <gtest/gtest.h>

#include "kiv/error.hpp"

namespace kiv {
namespace {

TEST(ClientErrorTest, MessagesAndCategories) {
  auto not_found = error::ClientError::from_status("GetRun", {error::code::NotFound, "no \"such\" run\n"});
  EXPECT_EQ(not_found.message(),
            "GetRun failed: code: 'Some requested entity was not found', message: \"no \\\"such\\\" run\\n\"");
  EXPECT_EQ(not_found.category(), error::ClientErrorCategory::NotFound);
  EXPECT_EQ(not_found.status().code, error::code::NotFound);
  EXPECT_EQ(error::ClientError::from_status("ListRuns", {error::code::Internal, ""}).message(),
            "ListRuns failed: code: 'Internal error'");
  error::GrpcStatus with_source{error::code::Unavailable};
  with_source.source = "Io";
  EXPECT_EQ(with_source.to_string(), "code: 'The service is currently unavailable', source: Io");
  EXPECT_EQ(error::GrpcStatus{17}.to_string(), "code: 'Unknown error'");

  using C = error::ClientErrorCategory;
  const std::pair<int, C> table[] = {
      {0, C::Internal}, {1, C::Unavailable}, {2, C::Internal}, {3, C::InvalidArgument}, {4, C::Unavailable},
      {5, C::NotFound}, {6, C::Conflict}, {7, C::PermissionDenied}, {8, C::Internal}, {9, C::FailedPrecondition},
      {10, C::Conflict}, {11, C::Internal}, {12, C::Unimplemented}, {13, C::Internal}, {14, C::Unavailable},
      {15, C::Internal}, {16, C::PermissionDenied}, {17, C::Internal}, {-1, C::Internal},
  };
  for (const auto& [code, category] : table) EXPECT_EQ(error::category_of(code), category) << code;
}

}  // namespace
}  // namespace kiv
