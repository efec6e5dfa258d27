#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kiv/cli/commands/mcp/frontend.hpp"

namespace kiv::cli::commands::mcp::frontend {
namespace {

namespace ci = kiv::cli_invoke;
using kiv::base::Json;

// The announced schema, checked by hand once against the catalogue rules.
// Regenerate deliberately with KIV_REGENERATE_GOLDEN=1.
const char* const kGolden = KIV_CLI_GOLDEN_DIR "/mcp_invoke_input_schema.json";

TEST(McpSchemaTest, EqualsTheGoldenCopy) {
  const ci::InvokeRegistry registry = ci::default_registry();
  const std::string written = kiv::base::to_json_pretty(*invoke_tool_input_schema_for_registry(registry)) + "\n";
  if (const char* regenerate = std::getenv("KIV_REGENERATE_GOLDEN"); regenerate && std::string(regenerate) == "1") {
    std::ofstream(kGolden) << written;
  }
  std::ifstream in(kGolden);
  ASSERT_TRUE(in.good()) << kGolden;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(written, golden.str());
}

TEST(McpSchemaTest, ListsEveryCommandInRegistryOrder) {
  const ci::InvokeRegistry registry = ci::default_registry();
  const Json schema = *invoke_tool_input_schema_for_registry(registry);
  std::vector<std::string> keys;
  for (const auto& [key, value] : schema.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "definitions", "properties", "required", "title", "type",
                                            "x-kiv-commands"}));
  const Json& ids = schema["properties"]["command_id"]["enum"];
  const Json& catalogue = schema["x-kiv-commands"];
  ASSERT_EQ(ids.size(), 35u);
  ASSERT_EQ(catalogue.size(), registry.commands.size());
  for (std::size_t k = 0; k < registry.commands.size(); ++k) {
    EXPECT_EQ(ids[k], std::string(registry.commands[k].id));
    EXPECT_EQ(catalogue[k]["id"], ids[k]);
  }
  EXPECT_EQ(kiv::base::to_json_compact(schema["definitions"]["McpInvokeTarget"]),
            R"({"additionalProperties":false,"properties":{"application_id":{"nullable":true,"type":"string"},)"
            R"("display_id":{"nullable":true,"type":"string"},"window_id":{"nullable":true,"type":"string"}},)"
            R"("type":"object"})");
  EXPECT_EQ(kiv::base::to_json_compact(schema["properties"]["target"]),
            R"({"$ref":"#/definitions/McpInvokeTarget","default":{"application_id":null,"display_id":null,)"
            R"("window_id":null}})");
  EXPECT_EQ(kiv::base::to_json_compact(schema["properties"]["inputs"]),
            R"({"additionalProperties":{"type":"string"},"default":{},"type":"object"})");
  EXPECT_EQ(kiv::base::to_json_compact(schema["properties"]["dry_run"]), R"({"default":false,"type":"boolean"})");
  EXPECT_EQ(kiv::base::to_json_compact(schema["properties"]["store_root"]),
            R"({"default":null,"nullable":true,"type":"string"})");
}

TEST(McpSchemaTest, MetadataFollowsEachCommandLineDefinition) {
  const ci::InvokeRegistry registry = ci::default_registry();
  bool positional = false, switch_without_value = false, repeated = false, keyboard = false;
  for (const auto& command : registry.commands) {
    const Json metadata = invoke_command_metadata(command);
    const auto definition = command.cli_command();
    std::size_t index = 0;
    for (const auto& arg : definition.args) {
      ASSERT_NE(arg.id, "help");
      const Json& entry = metadata["arguments"][index++];
      if (arg.long_name.empty()) {
        EXPECT_TRUE(entry["flag"].is_null());
        EXPECT_EQ(entry["input_key"], arg.id);
        positional = true;
      } else {
        EXPECT_EQ(entry["flag"], "--" + arg.long_name);
        EXPECT_EQ(entry["input_key"], arg.long_name);
      }
      EXPECT_NE(entry["input_key"], "help");
      if (arg.value_name.empty()) {
        EXPECT_TRUE(entry["value_name"].is_null());
        switch_without_value = true;
      }
      if (entry["repeated"] == true) repeated = true;
      EXPECT_EQ(entry["required"], arg.required);
    }
    EXPECT_EQ(metadata["arguments"].size(), index);
    if (command.target_policy == ci::TargetPolicy::OptionalKeyboard) {
      EXPECT_EQ(kiv::base::to_json_compact(metadata["target"]),
                R"({"accepted_types":["application","window"],"required":false})");
      keyboard = true;
    }
    EXPECT_EQ(metadata["target_help"], std::string(ci::target_policy_help(command.target_policy)));
  }
  EXPECT_TRUE(positional && switch_without_value && repeated && keyboard);
}

}  // namespace
}  // namespace kiv::cli::commands::mcp::frontend
