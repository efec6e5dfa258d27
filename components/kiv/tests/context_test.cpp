#include <gtest/gtest.h>

#include "kiv/context.hpp"
#include "kiv/error.hpp"
#include "kiv/selection.hpp"

namespace kiv {
namespace {

TEST(KivContextTest, WritesPresentMembersInFieldOrder) {
  EXPECT_EQ(context::KivContext{}.to_json(), "{}");
  context::KivContext context;
  context.invocation_id = "i";
  context.device_id = "d";
  EXPECT_EQ(context.to_json(), R"({"device_id":"d","invocation_id":"i"})");
  context.device_name = "q\"b\\\n\xc3\xa9\x01";
  context.run_id = "";
  context.daemon_endpoint = "unix:///x";
  context.config_profile = "p";
  EXPECT_EQ(context.to_json(),
            "{\"device_id\":\"d\",\"device_name\":\"q\\\"b\\\\\\n\xc3\xa9\\u0001\",\"run_id\":\"\","
            "\"daemon_endpoint\":\"unix:///x\",\"config_profile\":\"p\",\"invocation_id\":\"i\"}");
}

TEST(RootSelectionTest, DeviceSelectorFromTheFlags) {
  selection::RootSelection none;
  EXPECT_FALSE(none.device_selector().value());

  selection::RootSelection by_id{std::nullopt, " AB-12 ", std::nullopt};
  auto selector = by_id.device_selector();
  ASSERT_TRUE(selector);
  EXPECT_EQ(*selector.value()->id_prefix, "ab12");
  EXPECT_FALSE(selector.value()->name);

  selection::RootSelection bad{std::nullopt, "xyz", std::nullopt};
  EXPECT_EQ(bad.device_selector().error().to_string(), "Device selector must be a non-empty hexadecimal ID prefix");

  selection::RootSelection by_name{"box", std::nullopt, std::nullopt};
  EXPECT_EQ(*by_name.device_selector().value()->name, "box");
  EXPECT_FALSE(by_name.device_selector().value()->id_prefix);

  selection::RootSelection both{"box", "ab", std::nullopt};
  EXPECT_EQ(*both.device_selector().value()->name, "box");
  EXPECT_EQ(*both.device_selector().value()->id_prefix, "ab");
}

TEST(RootSelectionTest, ContextKeepsTheFlagTexts) {
  selection::RootSelection flags{"box", " AB-12 ", "AB-cd"};
  auto context = flags.context(std::string("unix:///s"));
  EXPECT_EQ(*context.device_id, " AB-12 ");
  EXPECT_EQ(*context.device_name, "box");
  EXPECT_EQ(*context.run_id, "AB-cd");
  EXPECT_EQ(*context.daemon_endpoint, "unix:///s");
  EXPECT_FALSE(context.config_profile);
  EXPECT_FALSE(context.invocation_id);
}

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
