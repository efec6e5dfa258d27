#include "kiv/cli/commands/serve.hpp"

#include <charconv>
#include <filesystem>

#include "kiv/network/module.hpp"

namespace kiv::cli::commands {

namespace {

std::optional<std::uint64_t> count_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The network module runs the daemon; a module that cannot load is the
// command's error, naming every path tried.
CommandResult launch(const kiv::network::LaunchRequest& request) {
  auto table = kiv::network::network_module();
  if (!table) return kiv::base::err(table.error().message);
  if ((*table)->launch == nullptr) return kiv::base::err(std::string("the network module was built without the daemon"));
  auto served = (*table)->launch->serve(request);
  if (!served) return kiv::base::err(std::move(served).error());
  return 0;
}

// The flags both commands share, with the same names in both records.
template <typename Args>
void read_shared(const kiv::base::cli::Matches& matches, Args& args) {
  args.pairing_store = matches.value("pairing_store");
  args.store_root = matches.value("store_root");
  args.discovery_file = matches.value("discovery_file");
  args.no_discovery = matches.flag("no_discovery");
  args.daemon_idle_timeout = count_of(matches.value("daemon_idle_timeout"));
  args.runner_providers = matches.values("runner_providers");
}

template <typename Args>
kiv::network::LaunchRequest shared_request(const Args& args, const std::string& working_directory,
                                           std::uint8_t verbosity) {
  kiv::network::LaunchRequest request;
  request.working_directory = working_directory;
  request.pairing_store = args.pairing_store;
  request.store_root = args.store_root;
  request.descriptor_path = args.discovery_file;
  request.publish = !args.no_discovery;
  request.idle_timeout_seconds = args.daemon_idle_timeout;
  request.runner_providers = args.runner_providers;
  request.verbosity = verbosity;
  return request;
}

}  // namespace

namespace serve {

ServeArgs ServeArgs::from_matches(const kiv::base::cli::Matches& matches) {
  ServeArgs args;
  args.listeners = matches.values("listeners");
  read_shared(matches, args);
  return args;
}

CommandResult run(const ServeArgs& args, const std::string& working_directory, std::uint8_t verbosity) {
  auto request = shared_request(args, working_directory, verbosity);
  request.listener_texts = args.listeners;
  return launch(request);
}

}  // namespace serve

namespace api_server {

ApiServerServeArgs ApiServerServeArgs::from_matches(const kiv::base::cli::Matches& matches) {
  ApiServerServeArgs args;
  args.unix_socket = matches.value("unix_socket");
  if (auto host = matches.value("host")) args.host = *host;
  if (auto port = count_of(matches.value("port")); port && *port <= 65535) args.port = static_cast<std::uint16_t>(*port);
  args.remote_listen = matches.value("remote_listen");
  read_shared(matches, args);
  return args;
}

kiv::base::Result<kiv::network::LaunchListener, std::string> listener_of(const ApiServerServeArgs& args,
                                                                         const std::string& working_directory) {
  using Kind = kiv::network::LaunchListener::Kind;
  kiv::network::LaunchListener listener;
  if (args.remote_listen) {
    if (!args.pairing_store) return kiv::base::err(std::string("--remote-listen requires --pairing-store"));
    if (args.unix_socket) return kiv::base::err(std::string("--remote-listen conflicts with --unix-socket"));
    listener.kind = Kind::remote;
    listener.host = *args.remote_listen;
    listener.port = args.port;
  } else if (args.unix_socket) {
    listener.kind = Kind::unix_socket;
    listener.path = (std::filesystem::path(working_directory) / *args.unix_socket).native();
  } else {
    listener.kind = Kind::loopback;
    listener.host = args.host;
    listener.port = args.port;
  }
  return listener;
}

CommandResult serve(const ApiServerServeArgs& args, const std::string& working_directory, std::uint8_t verbosity) {
  auto listener = listener_of(args, working_directory);
  if (!listener) return kiv::base::err(std::move(listener).error());
  auto request = shared_request(args, working_directory, verbosity);
  request.listener = std::move(*listener);
  return launch(request);
}

CommandResult run(const kiv::base::cli::Matches& matches, const std::string& working_directory, std::uint8_t verbosity) {
  const auto* name = matches.subcommand_name();
  const auto* serve_matches = matches.subcommand_matches();
  if (name == nullptr || *name != "serve" || serve_matches == nullptr)
    return kiv::base::err(std::string("missing api-server subcommand"));
  return serve(ApiServerServeArgs::from_matches(*serve_matches), working_directory, verbosity);
}

}  // namespace api_server

}  // namespace kiv::cli::commands
