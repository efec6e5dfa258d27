// Reading the tool's arguments into InvokeToolRequest: unknown keys are
// refused (a misspelled `dry_run` must never act); `target` may be an
// object or an array of its three fields; null stands for an absent text.

#include <string_view>
#include <utility>
#include <vector>

#include "kiv/base/serde_messages.hpp"
#include "kiv/cli/commands/mcp/frontend.hpp"

namespace kiv::cli::commands::mcp::frontend {

namespace serde = kiv::base::serde;
using kiv::base::Json;

namespace {

constexpr std::string_view kTargetStruct = "struct McpInvokeTarget";
const std::vector<std::string_view> kTargetFields = {"application_id", "window_id", "display_id"};
const std::vector<std::string_view> kRequestFields = {"command_id", "target", "inputs", "dry_run", "store_root"};

using Read = kiv::base::Status<std::string>;

Read read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return kiv::base::err(serde::invalid_type(value, "a string"));
  out = value.get<std::string>();
  return kiv::base::Ok{};
}

Read read_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return kiv::base::Ok{};
  }
  std::string text;
  if (auto read = read_text(value, text); !read) return read;
  out = std::move(text);
  return kiv::base::Ok{};
}

std::optional<std::string>& target_field(McpInvokeTarget& target, std::size_t index) {
  switch (index) {
    case 0: return target.application_id;
    case 1: return target.window_id;
    default: return target.display_id;
  }
}

Read read_target(const Json& value, McpInvokeTarget& target) {
  if (value.is_array()) {
    if (value.size() != kTargetFields.size()) {
      return kiv::base::err(serde::invalid_length(value.size(), "struct McpInvokeTarget with 3 elements"));
    }
    for (std::size_t k = 0; k < kTargetFields.size(); ++k) {
      if (auto read = read_optional_text(value[k], target_field(target, k)); !read) return read;
    }
    return kiv::base::Ok{};
  }
  if (!value.is_object()) return kiv::base::err(serde::invalid_type(value, kTargetStruct));
  for (const auto& [key, member] : value.items()) {
    std::size_t index = 0;
    while (index < kTargetFields.size() && kTargetFields[index] != key) ++index;
    if (index == kTargetFields.size()) return kiv::base::err(serde::unknown_field(key, kTargetFields));
    if (auto read = read_optional_text(member, target_field(target, index)); !read) return read;
  }
  return kiv::base::Ok{};
}

Read read_inputs(const Json& value, std::map<std::string, std::string>& inputs) {
  if (!value.is_object()) return kiv::base::err(serde::invalid_type(value, "a map"));
  for (const auto& [key, member] : value.items()) {
    std::string text;
    if (auto read = read_text(member, text); !read) return read;
    inputs[key] = std::move(text);
  }
  return kiv::base::Ok{};
}

}  // namespace

kiv::base::Result<InvokeToolRequest, std::string> read_invoke_tool_request(const Json& arguments) {
  if (!arguments.is_object()) return kiv::base::err(serde::invalid_type(arguments, "struct InvokeToolRequest"));
  InvokeToolRequest request;
  bool has_command_id = false;
  for (const auto& [key, value] : arguments.items()) {
    Read read = kiv::base::Ok{};
    if (key == "command_id") {
      read = read_text(value, request.command_id);
      has_command_id = true;
    } else if (key == "target") {
      read = read_target(value, request.target);
    } else if (key == "inputs") {
      read = read_inputs(value, request.inputs);
    } else if (key == "dry_run") {
      if (value.is_boolean()) {
        request.dry_run = value.get<bool>();
      } else {
        read = kiv::base::err(serde::invalid_type(value, "a boolean"));
      }
    } else if (key == "store_root") {
      read = read_optional_text(value, request.store_root);
    } else {
      read = kiv::base::err(serde::unknown_field(key, kRequestFields));
    }
    if (!read) return kiv::base::err(std::move(read.error()));
  }
  if (!has_command_id) return kiv::base::err(serde::missing_field("command_id"));
  return request;
}

}  // namespace kiv::cli::commands::mcp::frontend
