#pragma once
// The MCP frontend: the one tool "invoke" that runs any registry command in
// this process, its input schema and catalogue, and the server state that
// answers MCP requests.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/cancellation.hpp"
#include "kiv/cli_invoke/failure.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/registry.hpp"
#include "kiv/cli_invoke/target.hpp"
#include "kiv/tracing/dispatch.hpp"

namespace boost::asio {
class io_context;
}

namespace kiv::cli::commands::mcp::frontend {

class CallPool;

inline constexpr std::string_view kToolName = "invoke";
inline constexpr std::string_view kToolDescription =
    "Invoke one explicit cataloged KIV command id through its MCP typed adapter. See "
    "input_schema.x-kiv-commands for available command metadata.";
inline constexpr std::string_view kInstructions =
    "MCP exposes explicit KIV tools backed by the registered typed invoke commands; no planner or NL parsing is "
    "present.";
inline constexpr std::string_view kLatestProtocolVersion = "2025-03-26";
inline constexpr std::array<std::string_view, 2> kKnownProtocolVersions = {"2024-11-05", "2025-03-26"};

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct McpInvokeTarget {
  std::optional<std::string> application_id;
  std::optional<std::string> window_id;
  std::optional<std::string> display_id;
};

// The tool's arguments.
struct InvokeToolRequest {
  std::string command_id;
  McpInvokeTarget target;
  std::map<std::string, std::string> inputs;
  bool dry_run = false;
  std::optional<std::string> store_root;
};

// Reads the tool's `arguments` object; the error is the reader's message
// ("missing field `command_id`", ...), without position.
kiv::base::Result<InvokeToolRequest, std::string> read_invoke_tool_request(const kiv::base::Json& arguments);

// The input schema: the request record's schema, the `command_id`
// enumeration and the catalogue `x-kiv-commands`, keys in byte order.
std::shared_ptr<const kiv::base::Json> invoke_tool_input_schema_for_registry(
    const kiv::cli_invoke::InvokeRegistry& registry);
kiv::base::Json invoke_command_metadata(const kiv::cli_invoke::InvokeCommand& command);

struct McpInvokeInput {
  std::optional<kiv::cli_invoke::ExecutionTarget> target;
  kiv::cli_invoke::InvokeCancellation cancellation;
  kiv::cli_invoke::ArgumentMap inputs;
  bool dry_run = false;
};

using AdapterOutcome = kiv::base::Result<kiv::base::Json, kiv::cli_invoke::InvokeFailure>;
using AdapterFunction = std::function<AdapterOutcome(McpInvokeInput)>;

// One registry command as the tool runs it. `invoke` blocks the calling
// thread until the command ends.
struct McpInvokeAdapter {
  std::string id;
  std::shared_ptr<const AdapterFunction> function;

  static McpInvokeAdapter typed(std::string id, AdapterFunction function);
  // A fired cancellation fails with `command_failed` "invoke cancelled"
  // without running the command.
  AdapterOutcome invoke(McpInvokeInput input) const;
};

// Commands outside the `overlay` namespace run with "overlay" = "false".
McpInvokeAdapter command_adapter(const kiv::cli_invoke::InvokeCommand& command);
// One adapter per command of the default registry, in registry order.
std::vector<McpInvokeAdapter> core_invoke_adapters();

// A JSON-RPC error answered for one request.
struct ProtocolError {
  int code = kInvalidParams;
  std::string message;
};

using ToolAnswer = kiv::base::Result<kiv::base::Json, ProtocolError>;
// Receives the answer of one tool call, once, on whichever thread has it.
using AnswerSink = std::function<void(ToolAnswer)>;
// Runs a short task soon on another thread.
using Poster = std::function<void(std::function<void()>)>;

using RecordingOpener =
    std::function<kiv::base::Result<kiv::tracing::Dispatch, std::string>(const std::optional<std::string>& store_root)>;

// Where a call without `store_root` records: `primary`, or `fallback` when
// the primary store cannot be opened.
struct DefaultStoreRoots {
  DefaultStoreRoots(std::filesystem::path primary_root,
                    std::optional<std::filesystem::path> fallback_root = std::nullopt)
      : primary(std::move(primary_root)), fallback(std::move(fallback_root)) {}
  std::filesystem::path primary;
  std::optional<std::filesystem::path> fallback;
};

class McpServer {
 public:
  static kiv::base::Result<std::shared_ptr<const McpServer>, std::string> with_registry(
      const DefaultStoreRoots& default_store_roots,
      std::shared_ptr<const kiv::cli_invoke::InvokeRegistry> registry, std::vector<McpInvokeAdapter> adapters);

  // The `initialize` answer for the client's requested protocol version.
  kiv::base::Json initialize_result(std::string_view requested_version) const;
  // The `tools/list` answer.
  kiv::base::Json list_tools() const;

  // The tool "invoke": the checks answer protocol errors at once; the
  // command then runs on a thread of `pool`, and its answer (or the
  // cancellation's, whichever comes first) goes to `answer`.
  void invoke(const InvokeToolRequest& request, const kiv::cli_invoke::InvokeCancellation& cancellation,
              CallPool& pool, const Poster& post, AnswerSink answer) const;

  const RecordingOpener& open_recording() const { return open_recording_; }

 private:
  McpServer() = default;
  RecordingOpener open_recording_;
  std::shared_ptr<const kiv::cli_invoke::InvokeRegistry> registry_;
  std::map<std::string, McpInvokeAdapter> adapters_;
};

// The tool result of one presentation: compact key-sorted text content,
// the object as structured content, and the error flag.
kiv::base::Json tool_result(const kiv::base::Json& presentation, bool is_error);

// The starting folder's .kiv/store; agents often start their servers in a
// folder the user cannot write (/, their own install folder), so the user's
// state folder's `mcp-store` ($XDG_STATE_HOME/kiv, else ~/.local/state/kiv)
// serves when that store cannot be opened.
DefaultStoreRoots default_store_roots(const std::filesystem::path& working_directory);

// `kiv mcp serve` over this process's standard input and output.
kiv::base::Result<int, std::string> serve_stdio(const std::filesystem::path& working_directory,
                                                boost::asio::io_context& io);
kiv::base::Result<int, std::string> serve_stdio_with_registry(
    const DefaultStoreRoots& default_store_roots, std::shared_ptr<const kiv::cli_invoke::InvokeRegistry> registry,
    std::vector<McpInvokeAdapter> adapters, boost::asio::io_context& io);

}  // namespace kiv::cli::commands::mcp::frontend
