#include <gtest/gtest.h>

#include "kiv/context.hpp"
#include "kiv/root_selection.hpp"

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

}  // namespace
}  // namespace kiv
