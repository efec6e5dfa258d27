// The server state: built and checked from the registry and its adapters;
// answers `initialize` and `tools/list`.

#include <algorithm>
#include <set>
#include <utility>

#include "kiv/base/start_thread.hpp"
#include "kiv/cli/commands/mcp/frontend.hpp"
#include "kiv/cli/root_args.hpp"
#include "kiv/tracing/file_store.hpp"

namespace kiv::cli::commands::mcp::frontend {

namespace ci = kiv::cli_invoke;
namespace tr = kiv::tracing;
using kiv::base::Json;

namespace {

std::string joined(const std::set<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ", ";
    out += id;
  }
  return out;
}

kiv::base::Result<tr::Dispatch, std::string> open_recording_at(const std::filesystem::path& root) {
  auto store = tr::FileTracingStore::open(root);
  if (!store) {
    return kiv::base::err("failed to open MCP tracing store " + root.string() + ": " + store.error().to_string());
  }
  auto dispatch = tr::DispatchBuilder().tracing_store(*store).build();
  if (!dispatch && dispatch.error().kind == tr::BuildError::Kind::WorkerStart) {
    return kiv::base::err(dispatch.error().to_string() + ": " + std::string(kiv::base::kNoThreadText));
  }
  if (!dispatch) return kiv::base::err(dispatch.error().to_string());
  return std::move(*dispatch);
}

RecordingOpener recording_opener(DefaultStoreRoots defaults) {
  return [defaults = std::move(defaults)](
             const std::optional<std::string>& store_root) -> kiv::base::Result<tr::Dispatch, std::string> {
    if (store_root) return open_recording_at(std::filesystem::path(*store_root));
    auto primary = open_recording_at(defaults.primary);
    if (primary || !defaults.fallback) return primary;
    auto fallback = open_recording_at(*defaults.fallback);
    if (fallback) return fallback;
    return kiv::base::err(primary.error() + "; " + fallback.error());
  };
}

}  // namespace

kiv::base::Result<std::shared_ptr<const McpServer>, std::string> McpServer::with_registry(
    const DefaultStoreRoots& default_store_roots, std::shared_ptr<const ci::InvokeRegistry> registry,
    std::vector<McpInvokeAdapter> adapters) {
  std::shared_ptr<McpServer> server(new McpServer());
  server->open_recording_ = recording_opener(default_store_roots);
  for (auto& adapter : adapters) {
    std::string id = adapter.id;
    if (!server->adapters_.emplace(id, std::move(adapter)).second) {
      return kiv::base::err("duplicate MCP invoke adapter id: " + id);
    }
  }
  std::set<std::string> registry_ids;
  for (const auto& command : registry->commands) registry_ids.emplace(command.id);
  std::set<std::string> missing;
  for (const auto& id : registry_ids) {
    if (!server->adapters_.contains(id)) missing.insert(id);
  }
  if (!missing.empty()) return kiv::base::err("missing MCP invoke adapter ids: " + joined(missing));
  std::set<std::string> extra;
  for (const auto& [id, adapter] : server->adapters_) {
    if (!registry_ids.contains(id)) extra.insert(id);
  }
  if (!extra.empty()) return kiv::base::err("extra MCP invoke adapter ids: " + joined(extra));
  server->registry_ = std::move(registry);
  return std::shared_ptr<const McpServer>(std::move(server));
}

Json McpServer::initialize_result(std::string_view requested_version) const {
  // A version this server knows is agreed to; any other gets its own.
  const bool known = std::find(kKnownProtocolVersions.begin(), kKnownProtocolVersions.end(), requested_version) !=
                     kKnownProtocolVersions.end();
  const std::string_view version = known ? requested_version : kLatestProtocolVersion;
  Json out = Json::object();
  out["capabilities"] = Json{{"tools", Json::object()}};
  out["instructions"] = std::string(kInstructions);
  out["protocolVersion"] = std::string(version);
  out["serverInfo"] = Json{{"name", "kiv"}, {"version", kVersion}};
  return out;
}

Json McpServer::list_tools() const {
  Json tool = Json::object();
  tool["name"] = std::string(kToolName);
  tool["description"] = std::string(kToolDescription);
  tool["inputSchema"] = *invoke_tool_input_schema_for_registry(*registry_);
  return Json{{"tools", Json::array({std::move(tool)})}};
}

Json tool_result(const Json& presentation, bool is_error) {
  Json sorted = kiv::base::with_sorted_keys(presentation);
  Json text = Json::object();
  text["type"] = "text";
  text["text"] = kiv::base::to_json_compact(sorted);
  Json out = Json::object();
  out["content"] = Json::array({std::move(text)});
  out["structuredContent"] = std::move(sorted);
  out["isError"] = is_error;
  return out;
}

}  // namespace kiv::cli::commands::mcp::frontend
