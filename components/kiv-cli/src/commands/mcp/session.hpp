#pragma once
// One MCP session over the stdio transport: the handshake, then JSON-RPC
// requests handed to the I/O workers, answers written as they come, and the
// end once the input has ended and every answer is out.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli/commands/mcp/call_pool.hpp"
#include "kiv/cli/commands/mcp/frontend.hpp"
#include "stdio_transport.hpp"

namespace kiv::cli::commands::mcp::frontend {

class Session {
 public:
  Session(std::shared_ptr<const McpServer> server, StdioTransport& transport, boost::asio::io_context& io);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Serves until the input ends and every call in flight has answered.
  // Error: why the handshake failed.
  kiv::base::Status<std::string> run();

  // A repeated key: the path of its object and the key.
  struct Duplicate {
    std::vector<std::string> path;
    std::string key;
  };
  // Receives one answer (a JSON-RPC response) for the request it belongs to.
  using Deliver = std::function<void(std::string)>;

 private:
  enum class Phase { AwaitInitialize, AwaitInitialized, Serving };

  // Reads until the input ends; memory that runs out ends the session
  // saying so.
  void read_loop();
  // The failure that ended the reading, if any.
  std::optional<std::string> read_messages();
  kiv::base::Status<std::string> handshake(const kiv::base::Json& message, const std::vector<Duplicate>& duplicates,
                                           std::string_view line);
  void handle_message(const kiv::base::Json& message, const std::vector<Duplicate>& duplicates,
                      std::string_view line);
  void write(std::string_view message);

  std::shared_ptr<const McpServer> server_;
  StdioTransport& transport_;
  boost::asio::io_context& io_;
  std::unique_ptr<CallPool> pool_;
  Phase phase_ = Phase::AwaitInitialize;

  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kiv::cli::commands::mcp::frontend
