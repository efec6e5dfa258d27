#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/cli/commands/mcp/frontend.hpp"

namespace kiv::cli::commands::mcp::frontend {
namespace {

using kiv::base::Json;

TEST(McpToolRequestTest, RefusesWhatTheRecordCannotHold) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({})", "missing field `command_id`"},
      {R"({"target":{}})", "missing field `command_id`"},
      {R"({"command_id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"command_id":"x","target":null})", "invalid type: null, expected struct McpInvokeTarget"},
      {R"({"command_id":"x","target":"app"})", "invalid type: string \"app\", expected struct McpInvokeTarget"},
      {R"({"command_id":"x","target":{"foo":"x"}})",
       "unknown field `foo`, expected one of `application_id`, `window_id`, `display_id`"},
      {R"({"command_id":"x","target":{"window_id":3}})", "invalid type: integer `3`, expected a string"},
      {R"({"command_id":"x","target":[null,null]})", "invalid length 2, expected struct McpInvokeTarget with 3 elements"},
      {R"({"command_id":"x","inputs":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"command_id":"x","inputs":null})", "invalid type: null, expected a map"},
      {R"({"command_id":"x","inputs":[]})", "invalid type: sequence, expected a map"},
      {R"({"command_id":"x","dry_run":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"command_id":"x","dry_run":null})", "invalid type: null, expected a boolean"},
      {R"({"command_id":"x","store_root":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"([])", "invalid type: sequence, expected struct InvokeToolRequest"},
  };
  for (const auto& c : cases) {
    auto read = read_invoke_tool_request(Json::parse(c.arguments));
    ASSERT_FALSE(read.ok()) << c.arguments;
    EXPECT_EQ(read.error(), c.message) << c.arguments;
  }
}

TEST(McpToolRequestTest, ReadsEveryFieldAndRefusesUnknownKeys) {
  auto unknown = read_invoke_tool_request(Json::parse(R"({"zzz":1,"command_id":"window.list"})"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(),
            "unknown field `zzz`, expected one of `command_id`, `target`, `inputs`, `dry_run`, `store_root`");
  auto read = read_invoke_tool_request(Json::parse(
      R"({"command_id":"window.list","target":{"window_id":" 7 ","display_id":null},)"
      R"("inputs":{"b":"2","a":"1"},"dry_run":true,"store_root":"/tmp/s"})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->command_id, "window.list");
  EXPECT_EQ(read->target.window_id, std::optional<std::string>(" 7 "));
  EXPECT_FALSE(read->target.application_id);
  EXPECT_FALSE(read->target.display_id);
  EXPECT_EQ(read->inputs, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(read->dry_run);
  EXPECT_EQ(read->store_root, std::optional<std::string>("/tmp/s"));

  auto minimal = read_invoke_tool_request(Json::parse(R"({"command_id":"a","store_root":null})"));
  ASSERT_TRUE(minimal.ok());
  EXPECT_FALSE(minimal->dry_run);
  EXPECT_FALSE(minimal->store_root);
  EXPECT_TRUE(minimal->inputs.empty());

  auto sequence = read_invoke_tool_request(Json::parse(R"({"command_id":"a","target":[null,"w",null]})"));
  ASSERT_TRUE(sequence.ok());
  EXPECT_EQ(sequence->target.window_id, std::optional<std::string>("w"));
}

}  // namespace
}  // namespace kiv::cli::commands::mcp::frontend
