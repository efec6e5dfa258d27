#pragma once
// `kiv serve` and `kiv api-server serve`: the argument records, the checks
// that need no daemon, and the hand-over to the network module, which runs
// the daemon until it ends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/cli/command_result.hpp"
#include "kiv/network/launch_entries.hpp"

namespace kiv::cli::commands {

namespace serve {
struct ServeArgs {
  std::vector<std::string> listeners;
  std::optional<std::string> pairing_store;
  std::optional<std::string> store_root;
  std::optional<std::string> discovery_file;
  bool no_discovery = false;
  std::optional<std::uint64_t> daemon_idle_timeout;
  std::vector<std::string> runner_providers;
  static ServeArgs from_matches(const kiv::base::cli::Matches& matches);
};

CommandResult run(const ServeArgs& args, const std::string& working_directory, std::uint8_t verbosity);
}  // namespace serve

namespace api_server {
struct ApiServerServeArgs {
  std::optional<std::string> unix_socket;
  std::string host = "127.0.0.1";
  std::uint16_t port = 9847;
  std::optional<std::string> remote_listen;
  std::optional<std::string> pairing_store;
  std::optional<std::string> store_root;
  std::optional<std::string> discovery_file;
  bool no_discovery = false;
  std::optional<std::uint64_t> daemon_idle_timeout;
  std::vector<std::string> runner_providers;
  static ApiServerServeArgs from_matches(const kiv::base::cli::Matches& matches);
};

// The one listener: remote on --remote-listen (which needs --pairing-store
// and refuses --unix-socket), else the Unix socket (relative paths joined
// to the working directory), else loopback on --host and --port.
kiv::base::Result<kiv::network::LaunchListener, std::string> listener_of(const ApiServerServeArgs& args,
                                                                         const std::string& working_directory);

// `kiv api-server <subcommand>`: its only subcommand is `serve`.
CommandResult run(const kiv::base::cli::Matches& matches, const std::string& working_directory, std::uint8_t verbosity);
CommandResult serve(const ApiServerServeArgs& args, const std::string& working_directory, std::uint8_t verbosity);
}  // namespace api_server

}  // namespace kiv::cli::commands
