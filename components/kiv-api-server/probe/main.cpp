// kiv-api-server-probe serve: the daemon on the API server and the control
// plane, for the end-to-end checks (built with the tests, never installed).

#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <future>
#include <iostream>
#include <thread>

#include "kiv/api_server/server.hpp"
#include "kiv/base/cli.hpp"
#include "kiv/base/cores.hpp"
#include "kiv/daemon/daemon.hpp"
#include "kiv/daemon/listener_address.hpp"
#include "kiv/daemon/pairing/pairing_store.hpp"
#include "kiv/daemon/providers.hpp"
#include "kiv/http/loops.hpp"

namespace {

namespace fs = std::filesystem;
using kiv::base::cli::Arg;
using kiv::base::cli::Command;
using kiv::daemon::ListenEndpoint;

struct Options {
  std::vector<ListenEndpoint> listeners;
  std::optional<fs::path> pairing_store;
  fs::path store_root;
  std::vector<fs::path> providers;
  std::optional<std::chrono::milliseconds> idle_timeout;
  fs::path builtin_executable;
  std::chrono::milliseconds http2_idle{std::chrono::seconds(300)};
  std::optional<std::size_t> websocket_budget;
};

std::optional<std::uint64_t> seconds_of(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(text);
}

kiv::base::Result<Options, std::string> read_options(const kiv::base::cli::Matches& matches) {
  Options options;
  if (auto path = matches.value("pairing-store")) options.pairing_store = *path;
  for (const auto& text : matches.values("listen")) {
    auto endpoint = kiv::daemon::parse_listener(text, options.pairing_store.has_value());
    if (!endpoint) return kiv::base::err(endpoint.error());
    options.listeners.push_back(std::move(*endpoint));
  }
  auto port_text = matches.value("port").value_or("9847");
  auto port = seconds_of(port_text);
  if (!port || *port > 65535) return kiv::base::err("invalid --port " + port_text);
  if (auto host = matches.value("host")) options.listeners.push_back(ListenEndpoint::loopback(*host, static_cast<std::uint16_t>(*port)));
  if (auto host = matches.value("remote-listen"))
    options.listeners.push_back(ListenEndpoint::remote(*host, static_cast<std::uint16_t>(*port)));
  if (options.listeners.empty()) return kiv::base::err("daemon requires at least one listener");
  options.store_root = fs::absolute(matches.value("store-root").value_or(".kiv/store"));
  for (const auto& path : matches.values("runner-provider")) options.providers.push_back(fs::absolute(path));
  if (auto idle = matches.value("daemon-idle-timeout")) {
    auto seconds = seconds_of(*idle);
    if (!seconds || *seconds == 0) return kiv::base::err("invalid --daemon-idle-timeout " + *idle);
    options.idle_timeout = std::chrono::seconds(*seconds);
  }
  if (auto idle = matches.value("h2-idle-timeout")) {
    auto seconds = seconds_of(*idle);
    if (!seconds || *seconds == 0) return kiv::base::err("invalid --h2-idle-timeout " + *idle);
    options.http2_idle = std::chrono::seconds(*seconds);
  }
  if (auto budget = matches.value("websocket-budget")) {
    auto bytes = seconds_of(*budget);
    if (!bytes || *bytes == 0) return kiv::base::err("invalid --websocket-budget " + *budget);
    options.websocket_budget = static_cast<std::size_t>(*bytes);
  }
  options.builtin_executable = matches.value("builtin-executable").value_or(KIV_PROBE_BUILTIN_EXECUTABLE);
  return options;
}

kiv::base::Status<std::string> serve(const Options& options) {
  std::vector<kiv::daemon::RunnerProviderConfig> providers;
  for (const auto& path : options.providers) {
    auto config = kiv::daemon::RunnerProviderConfig::load_json(path);
    if (!config) return kiv::base::err("failed to load --runner-provider " + path.string() + ": " + config.error().to_string());
    providers.push_back(std::move(*config));
  }
  kiv::daemon::ExecutableRunnerRuntime builtin{
      options.builtin_executable,
      {"__kiv-internal-runner", "local-driver"},
      std::nullopt,
      {{"KIV_RUNNER_STATE_ROOT", (options.store_root / "runner-state" / "kiv.core.local").string()}}};
  std::shared_ptr<kiv::daemon::Pairing> pairing;
  if (options.pairing_store) {
    auto store = kiv::daemon::pairing::PairingStore::open(*options.pairing_store);
    if (!store) return kiv::base::err("failed to open pairing store: " + store.error().to_string());
    pairing = std::move(*store);
  }
  auto parent = kiv::daemon::internal_runner_parent_socket(options.store_root);
  if (!parent) return kiv::base::err(parent.error());

  // One loop per thread, the connections spread over them.
  kiv::http::Loops loops(std::max<std::size_t>(2, kiv::base::usable_cores()));
  boost::asio::io_context io;
  loops.attach(io);
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < loops.size(); ++i) threads.emplace_back([&loops, i] { loops.loop(i).run(); });
  auto stop = [&] {
    work.reset();
    loops.stop();
    for (auto& thread : threads) thread.join();
    loops.shutdown();
  };

  // Installed before the readiness lines, so that a signal right after them stops the daemon cleanly.
  auto shutdown = std::make_shared<kiv::http::rpc::CancellationToken>();
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([shutdown](const boost::system::error_code& error, int) {
    if (!error) shutdown->cancel();
  });
  std::promise<kiv::base::Result<kiv::api_server::Server, std::string>> bound;
  auto others = std::vector<ListenEndpoint>(options.listeners.begin() + 1, options.listeners.end());
  kiv::api_server::Server::bind_with(
      io, options.listeners.front(), others, *parent, options.idle_timeout, pairing,
      [&](std::optional<std::string> parent_endpoint)
          -> kiv::base::Result<std::shared_ptr<kiv::daemon::Control>, std::string> {
        auto daemon = kiv::daemon::Daemon::open_with_runner_providers_and_parent_endpoint(
            io, options.store_root, std::move(parent_endpoint), builtin, providers);
        if (!daemon) return kiv::base::err(daemon.error());
        return std::shared_ptr<kiv::daemon::Control>(std::move(*daemon));
      },
      [&](kiv::base::Result<kiv::api_server::Server, std::string> server) { bound.set_value(std::move(server)); });
  auto server = bound.get_future().get();
  if (!server) {
    boost::system::error_code ignored;
    signals.cancel(ignored);
    stop();
    return kiv::base::err(server.error());
  }
  for (const auto& endpoint : server->endpoints()) std::cout << "kiv serve: " << endpoint.to_string() << "\n";
  std::cout.flush();

  std::promise<kiv::base::Result<kiv::base::Ok, std::string>> served;
  kiv::api_server::ServeOptions serve_options;
  serve_options.http2_idle = options.http2_idle;
  if (options.websocket_budget) {
    serve_options.websocket_budget = std::make_shared<kiv::http::ByteBudget>(*options.websocket_budget);
  }
  std::move(*server).serve(shutdown, serve_options,
                           [&](kiv::base::Result<kiv::base::Ok, std::string> result) { served.set_value(std::move(result)); });
  auto result = served.get_future().get();
  boost::system::error_code ignored;
  signals.cancel(ignored);
  stop();
  if (!result) return kiv::base::err(result.error());
  return kiv::base::Ok{};
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  Command root("kiv-api-server-probe");
  root.about = "Serves the API server over the daemon control plane, for the tests";
  root.subcommand_required = true;
  Command serve_command("serve");
  serve_command.about = "Bind, print one line per endpoint and serve until SIGINT or SIGTERM";
  serve_command.arg(Arg::option("listen", "listen", "URI").repeated())
      .arg(Arg::option("host", "host", "HOST"))
      .arg(Arg::option("remote-listen", "remote-listen", "HOST"))
      .arg(Arg::option("port", "port", "PORT"))
      .arg(Arg::option("pairing-store", "pairing-store", "PATH").raw_bytes())
      .arg(Arg::option("store-root", "store-root", "PATH").raw_bytes())
      .arg(Arg::option("runner-provider", "runner-provider", "PATH").raw_bytes().repeated())
      .arg(Arg::option("daemon-idle-timeout", "daemon-idle-timeout", "SECONDS"))
      .arg(Arg::flag("no-discovery", "no-discovery"))
      .arg(Arg::option("builtin-executable", "builtin-executable", "PATH").raw_bytes())
      .arg(Arg::option("h2-idle-timeout", "h2-idle-timeout", "SECONDS"))
      .arg(Arg::option("websocket-budget", "websocket-budget", "BYTES"));
  root.subcommand(std::move(serve_command));
  std::vector<std::string> words(argv, argv + argc);
  auto parsed = kiv::base::cli::parse(root, words);
  if (!parsed) {
    const auto& outcome = parsed.error();
    bool info = outcome.kind == kiv::base::cli::OutcomeKind::Help || outcome.kind == kiv::base::cli::OutcomeKind::Version;
    (info ? std::cout : std::cerr) << outcome.text;
    return info ? 0 : 2;
  }
  auto options = read_options(*parsed->subcommand_matches());
  if (!options) {
    std::cerr << "error: " << options.error() << "\n";
    return 1;
  }
  auto served = serve(*options);
  if (!served) {
    std::cerr << "error: " << served.error() << "\n";
    return 1;
  }
  return 0;
}
