// The input schema of the tool "invoke": the request record's draft-07
// schema (optional values as `nullable`), the `command_id` enumeration and
// the command catalogue `x-kiv-commands`.

#include <mutex>
#include <shared_mutex>
#include <string>

#include "kiv/cli/commands/mcp/frontend.hpp"

namespace kiv::cli::commands::mcp::frontend {

namespace ci = kiv::cli_invoke;
using kiv::base::Json;

namespace {

constexpr std::string_view kCommandIdDescription =
    "Registry command id. See x-kiv-commands on this schema for descriptions and argument metadata.";

Json nullable_string() { return Json{{"type", "string"}, {"nullable", true}}; }

Json build_base_schema() {
  Json target_default = Json::object();
  target_default["application_id"] = nullptr;
  target_default["window_id"] = nullptr;
  target_default["display_id"] = nullptr;

  Json properties = Json::object();
  properties["command_id"] = Json{{"type", "string"}};
  properties["target"] = Json{{"$ref", "#/definitions/McpInvokeTarget"}, {"default", target_default}};
  properties["inputs"] =
      Json{{"type", "object"}, {"additionalProperties", Json{{"type", "string"}}}, {"default", Json::object()}};
  properties["dry_run"] = Json{{"type", "boolean"}, {"default", false}};
  properties["store_root"] = Json{{"type", "string"}, {"nullable", true}, {"default", nullptr}};

  Json target_properties = Json::object();
  target_properties["application_id"] = nullable_string();
  target_properties["window_id"] = nullable_string();
  target_properties["display_id"] = nullable_string();

  Json schema = Json::object();
  schema["$schema"] = "http://json-schema.org/draft-07/schema#";
  schema["title"] = "InvokeToolRequest";
  schema["type"] = "object";
  schema["required"] = Json::array({"command_id"});
  schema["properties"] = std::move(properties);
  schema["definitions"] = Json{{"McpInvokeTarget", Json{{"type", "object"},
                                                        {"additionalProperties", false},
                                                        {"properties", std::move(target_properties)}}}};
  return schema;
}

// Built once per process; every caller works on a copy.
Json base_schema() {
  static std::shared_mutex lock;
  static std::optional<Json> cached;
  {
    std::shared_lock reading(lock);
    if (cached) return *cached;
  }
  std::unique_lock writing(lock);
  if (!cached) cached = build_base_schema();
  return *cached;
}

Json accepted_types(ci::TargetPolicy policy) {
  switch (policy) {
    case ci::TargetPolicy::Forbidden: return Json::array();
    case ci::TargetPolicy::OptionalApplication:
    case ci::TargetPolicy::RequiredApplication: return Json::array({"application"});
    case ci::TargetPolicy::OptionalKeyboard: return Json::array({"application", "window"});
    case ci::TargetPolicy::OptionalPoint: return Json::array({"application", "window", "display"});
  }
  return Json::array();
}

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json argument_metadata(const kiv::base::cli::Arg& arg) {
  Json out = Json::object();
  out["flag"] = arg.long_name.empty() ? Json(nullptr) : Json("--" + arg.long_name);
  out["help"] = text_or_null(arg.help);
  out["input_key"] = arg.long_name.empty() ? arg.id : arg.long_name;
  out["repeated"] = arg.action == kiv::base::cli::ArgAction::Append;
  out["required"] = arg.required;
  out["value_name"] = text_or_null(arg.value_name);
  return out;
}

}  // namespace

Json invoke_command_metadata(const ci::InvokeCommand& command) {
  Json arguments = Json::array();
  for (const auto& arg : command.cli_command().args) {
    if (arg.id == "help") continue;
    arguments.push_back(argument_metadata(arg));
  }
  Json out = Json::object();
  out["arguments"] = std::move(arguments);
  out["description"] = std::string(command.about);
  out["id"] = std::string(command.id);
  out["namespace"] = std::string(ci::namespace_name(command.command_namespace));
  out["target"] = Json{{"accepted_types", accepted_types(command.target_policy)},
                       {"required", command.target_policy == ci::TargetPolicy::RequiredApplication}};
  out["target_help"] = std::string(ci::target_policy_help(command.target_policy));
  out["target_policy"] = std::string(ci::target_policy_name(command.target_policy));
  return out;
}

std::shared_ptr<const Json> invoke_tool_input_schema_for_registry(const ci::InvokeRegistry& registry) {
  Json schema = base_schema();
  Json ids = Json::array();
  for (const auto& command : registry.commands) ids.push_back(std::string(command.id));
  auto properties = schema.find("properties");
  if (properties != schema.end() && properties->is_object()) {
    auto command_id = properties->find("command_id");
    if (command_id != properties->end() && command_id->is_object()) {
      (*command_id)["description"] = std::string(kCommandIdDescription);
      (*command_id)["enum"] = std::move(ids);
    }
  }
  Json catalogue = Json::array();
  for (const auto& command : registry.commands) catalogue.push_back(invoke_command_metadata(command));
  schema["x-kiv-commands"] = std::move(catalogue);
  return std::make_shared<const Json>(kiv::base::with_sorted_keys(schema));
}

}  // namespace kiv::cli::commands::mcp::frontend
