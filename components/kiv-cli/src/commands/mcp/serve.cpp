// `kiv mcp serve`: build the server from the registry, then serve one
// session over standard input and output.

#include <utility>

#include "kiv/base/runtime_dir.hpp"
#include "kiv/cli/commands/mcp/frontend.hpp"
#include "kiv/cli/commands/mcp/mcp.hpp"
#include "session.hpp"
#include "stdio_transport.hpp"

namespace kiv::cli::commands::mcp {

namespace frontend {

DefaultStoreRoots default_store_roots(const std::filesystem::path& working_directory) {
  std::optional<std::filesystem::path> fallback;
  if (auto state = kiv::base::user_state_dir()) fallback = *state / "mcp-store";
  return DefaultStoreRoots(working_directory / ".kiv" / "store", std::move(fallback));
}

kiv::base::Result<int, std::string> serve_stdio_with_registry(
    const DefaultStoreRoots& default_store_roots, std::shared_ptr<const kiv::cli_invoke::InvokeRegistry> registry,
    std::vector<McpInvokeAdapter> adapters, boost::asio::io_context& io) {
  auto server = McpServer::with_registry(default_store_roots, std::move(registry), std::move(adapters));
  if (!server) return kiv::base::err(std::move(server.error()));
  auto transport = StdioTransport::take_stdio();
  if (!transport) return kiv::base::err("failed to serve MCP stdio transport: " + transport.error());
  Session session(*server, **transport, io);
  auto served = session.run();
  if (!served) return kiv::base::err(std::move(served.error()));
  return 0;
}

kiv::base::Result<int, std::string> serve_stdio(const std::filesystem::path& working_directory,
                                                boost::asio::io_context& io) {
  auto registry = std::make_shared<const kiv::cli_invoke::InvokeRegistry>(kiv::cli_invoke::default_registry());
  return serve_stdio_with_registry(default_store_roots(working_directory), std::move(registry), core_invoke_adapters(),
                                   io);
}

}  // namespace frontend

CommandResult run(const McpArgs& args, const std::filesystem::path& working_directory, Runtime& runtime) {
  switch (args.command) {
    case McpCommand::Serve:
      return frontend::serve_stdio(working_directory, runtime.io());
  }
  return kiv::base::err(std::string("unhandled mcp command"));
}

}  // namespace kiv::cli::commands::mcp
