// kiv-http-probe: the host with fake handlers, for the tests (never installed).
//   listen DIR [--drain SECONDS] [--threads N]   TCP 127.0.0.1:0 and DIR/p.sock, daemon and driver fakes
//   inherited                                    on descriptor 3, like the Runner child
//   pipe PATH                                    an inherited child reached through the Unix socket PATH
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <iostream>
#include <thread>

#include "fakes.hpp"
#include "kiv/api_proto/descriptor_set.hpp"
#include "kiv/base/cli.hpp"
#include "kiv/http/health.hpp"
#include "kiv/http/host.hpp"
#include "kiv/http/inherited.hpp"
#include "kiv/http/reflection.hpp"
#include "modes.hpp"
#include "plain_routes.hpp"

namespace probe {

namespace asio = boost::asio;
using kiv::http::Host;
using kiv::http::ListenerSettings;

Later later_on(asio::io_context& io) {
  return [&io](int milliseconds, std::function<void()> callback) {
    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(milliseconds));
    timer->async_wait([timer, callback = std::move(callback)](const boost::system::error_code&) { callback(); });
  };
}

int fail(const std::string& text) {
  std::string line = text + "\n";
  [[maybe_unused]] auto written = ::write(2, line.data(), line.size());
  return 1;
}

int listen(const std::string& dir, double drain_seconds, int threads, std::optional<std::size_t> encoding_limit) {
  asio::io_context io;
  auto router = std::make_shared<kiv::http::rpc::Router>();
  for (auto& server : daemon_servers(encoding_limit)) router->mount(server);
  for (auto& server : driver_servers(later_on(io))) router->mount(server);
  kiv::http::Route route = [router](std::shared_ptr<kiv::http::Exchange> exchange) {
    if (!plain_route(exchange)) router->route(exchange);
  };
  auto tcp = bind_tcp_loopback();
  if (!tcp) return fail(tcp.error());
  std::string socket_path = dir + "/p.sock";
  auto unix_socket = bind_unix(socket_path);
  if (!unix_socket) return fail(unix_socket.error());
  Host host(io);
  std::uint16_t port = tcp->second;
  host.serve_listener(std::move(tcp->first), ListenerSettings{}, route);
  ListenerSettings unix_settings;
  unix_settings.upgrades = false;
  host.serve_listener(std::move(*unix_socket), unix_settings, route);
  std::printf("127.0.0.1:%u %s\n", port, socket_path.c_str());
  std::fflush(stdout);

  asio::signal_set signals(io, SIGTERM, SIGINT);
  auto work = asio::make_work_guard(io);
  signals.async_wait([&](const boost::system::error_code& error, int) {
    if (error) return;
    host.drain(std::chrono::milliseconds(static_cast<long>(drain_seconds * 1000)), [&] { work.reset(); io.stop(); });
  });
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& worker : workers) worker.join();
  return 0;
}

int inherited() {
  auto transport = kiv::http::inherited_transport();
  if (!transport) return fail(transport.error());
  asio::io_context io;
  auto names = driver_service_names();
  auto set = kiv::api_proto::descriptor_set_for_services(names);
  if (!set) return fail(set.error());
  auto reflection = kiv::http::reflection::service(*set);
  if (!reflection) return fail("failed to build local Runner reflection: " + reflection.error().message);
  auto health = std::make_shared<kiv::http::HealthServer>();
  for (const auto& name : names) health->set_status(name, kiv::http::HealthServer::Serving::serving);
  auto router = std::make_shared<kiv::http::rpc::Router>();
  for (auto& server : driver_servers(later_on(io))) router->mount(server);
  router->mount(health);
  router->mount(*reflection);
  Host host(io);
  ListenerSettings settings;
  settings.http1 = false;
  settings.upgrades = false;
  auto work = asio::make_work_guard(io);
  host.serve_connection(
      std::move(*transport), settings,
      [router](std::shared_ptr<kiv::http::Exchange> exchange) { router->route(exchange); }, kiv::http::Peer{},
      [&] {
        work.reset();
        io.stop();
      });
  io.run();
  return 0;
}

}  // namespace probe

namespace {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

Command subcommand(std::string name, std::string about) {
  Command c(std::move(name));
  c.about = std::move(about);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  Command root("kiv-http-probe");
  root.about = "Serves the HTTP/2 and gRPC host with fake handlers";
  root.subcommand_required = true;
  root.subcommand(subcommand("listen", "Listen on 127.0.0.1 and DIR/p.sock with the daemon and driver fakes")
                      .arg(Arg::positional("dir", "DIR").make_required())
                      .arg(Arg::option("drain", "drain", "SECONDS").about("Drain time on SIGTERM (default 2)"))
                      .arg(Arg::option("threads", "threads", "N").about("Asio threads (default 2)"))
                      .arg(Arg::option("encoding-limit", "encoding-limit", "BYTES")
                               .about("Encoding limit of the run service (default none)")));
  root.subcommand(subcommand("inherited", "Serve descriptor 3 like the Runner child"));
  root.subcommand(subcommand("pipe", "Start `inherited` on a socket pair and relay one connection on PATH")
                      .arg(Arg::positional("path", "PATH").make_required()));
  std::vector<std::string> words(argv, argv + argc);
  auto parsed = kiv::base::cli::parse(root, words);
  if (!parsed) {
    const auto& outcome = parsed.error();
    if (outcome.kind == kiv::base::cli::OutcomeKind::Help || outcome.kind == kiv::base::cli::OutcomeKind::Version) {
      std::cout << outcome.text;
      return 0;
    }
    std::cerr << outcome.text;
    return 2;
  }
  const auto& matches = parsed.value();
  const std::string& name = *matches.subcommand_name();
  const auto& sub = *matches.subcommand_matches();
  if (name == "listen") {
    double drain = std::stod(sub.value("drain").value_or("2"));
    int threads = std::stoi(sub.value("threads").value_or("2"));
    std::optional<std::size_t> encoding_limit;
    if (auto limit = sub.value("encoding-limit")) encoding_limit = std::stoull(*limit);
    return probe::listen(*sub.value("dir"), drain, threads < 1 ? 1 : threads, encoding_limit);
  }
  if (name == "inherited") return probe::inherited();
  return probe::pipe(*sub.value("path"), argv[0]);
}
