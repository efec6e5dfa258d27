// `kiv mcp serve`: build the server from the registry, then serve one
// session over standard input and output.

#include <sys/resource.h>

#include <optional>
#include <string>
#include <utility>

#include "kiv/base/address_room.hpp"
#include "kiv/base/runtime_dir.hpp"
#include "kiv/cli/commands/mcp/frontend.hpp"
#include "kiv/cli/commands/mcp/mcp.hpp"
#include "commands/huge_page_heap.hpp"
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

namespace {

// The workers only read, route and answer: commands run on call threads.
constexpr unsigned kServerWorkers = 2;

// Every thread that allocates would get a heap of its own from the C
// library, each reserving 64 MiB of address space: under a memory limit
// (ulimit -v) those reservations, not the commands, would use it up, and
// every thread shares one heap. Without one, the threads that read text
// keep heaps of their own rather than queueing for one heap's lock.
constexpr int kThreadHeaps = 4;

// The room the first call takes beyond what the server holds when it
// starts (its X connection, the call's threads and trace store): without
// it no call could be answered, so the server does not start.
constexpr std::size_t kRoomToServe = std::size_t{24} << 20;

std::optional<std::string> no_room_to_serve() {
  if (kiv::base::address_room(kRoomToServe)) return std::nullopt;
  std::string text = "not enough memory to serve MCP: a call needs " + std::to_string(kRoomToServe >> 20) +
                     " MiB more than this process has room for";
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    text += " under its memory limit (ulimit -v " + std::to_string(limit.rlim_cur / 1024) + ")";
  return text;
}

}  // namespace

CommandResult run(const McpArgs& args, const std::filesystem::path& working_directory, Runtime& runtime) {
  switch (args.command) {
    case McpCommand::Serve:
      use_thread_heaps(kThreadHeaps);
      if (auto refused = no_room_to_serve()) return kiv::base::err(std::move(*refused));
      return frontend::serve_stdio(working_directory, runtime.small_io(kServerWorkers));
  }
  return kiv::base::err(std::string("unhandled mcp command"));
}

}  // namespace kiv::cli::commands::mcp
