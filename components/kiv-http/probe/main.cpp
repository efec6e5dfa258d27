// kiv-http-probe: the host with fake handlers, for the tests (never installed).
//   listen DIR [--drain S] [--threads N] [--report]  TCP 127.0.0.1:0 and DIR/p.sock, daemon and driver fakes
//              [--progress S] [--websocket-budget BYTES]
//   inherited                                    on descriptor 3, like the Runner child
//                                                (KIV_HTTP_PROBE_START="PROGRAM ARG": starts it first)
//   pipe PATH                                    an inherited child reached through the Unix socket PATH
//   forward DIR [--drain SECONDS] [--threads N]  like listen with the daemon fakes; other paths go to an inherited child
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "fakes.hpp"
#include "kiv/api_proto/descriptor_set.hpp"
#include "kiv/base/cli.hpp"
#include "kiv/http/client.hpp"
#include "kiv/http/health.hpp"
#include "kiv/http/host.hpp"
#include "kiv/http/inherited.hpp"
#include "kiv/http/reflection.hpp"
#include "kiv/http/rpc_client.hpp"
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

// Waits for `pid` to end for at most `grace`, then kills it; reaps it.
void reap(pid_t pid, std::chrono::milliseconds grace) {
  auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Serves the daemon listeners of `listen` and `forward` until SIGTERM or
// SIGINT, then drains. `gate` runs first and calls its argument once the
// address line may be printed.
int serve_listeners(asio::io_context& io, const std::string& dir, kiv::http::Route route, double drain_seconds,
                    int threads, std::function<void(std::function<void()>)> gate, std::function<void()> on_drained,
                    const ListenerSettings& settings = {}) {
  auto tcp = bind_tcp_loopback();
  if (!tcp) return fail(tcp.error());
  std::string socket_path = dir + "/p.sock";
  auto unix_socket = bind_unix(socket_path);
  if (!unix_socket) return fail(unix_socket.error());
  Host host(io);
  std::uint16_t port = tcp->second;
  host.serve_listener(std::move(tcp->first), settings, route);
  ListenerSettings unix_settings = settings;
  unix_settings.upgrades = false;
  host.serve_listener(std::move(*unix_socket), unix_settings, route);
  gate([port, socket_path] {
    std::printf("127.0.0.1:%u %s\n", port, socket_path.c_str());
    std::fflush(stdout);
  });

  asio::signal_set signals(io, SIGTERM, SIGINT);
  auto work = asio::make_work_guard(io);
  signals.async_wait([&](const boost::system::error_code& error, int) {
    if (error) return;
    host.drain(std::chrono::milliseconds(static_cast<long>(drain_seconds * 1000)), [&] {
      if (on_drained) on_drained();
      work.reset();
      io.stop();
    });
  });
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& worker : workers) worker.join();
  return 0;
}

int listen(const std::string& dir, double drain_seconds, int threads, std::optional<std::size_t> encoding_limit,
           bool report, const ListenerSettings& settings) {
  asio::io_context io;
  auto count = std::make_shared<CallCount>();
  auto router = std::make_shared<kiv::http::rpc::Router>();
  for (auto& server : daemon_servers(encoding_limit, later_on(io), count)) router->mount(server);
  for (auto& server : driver_servers(later_on(io))) router->mount(server);
  kiv::http::Route route = [router](std::shared_ptr<kiv::http::Exchange> exchange) {
    if (!plain_route(exchange)) router->route(exchange);
  };
  int code =
      serve_listeners(io, dir, route, drain_seconds, threads, [](std::function<void()> print) { print(); }, {}, settings);
  if (report) std::fprintf(stderr, "GetRun calls: %zu\nmost GetRun calls held at once: %zu\n", count->calls.load(),
                 count->most.load());
  return code;
}

// Like `listen` with the daemon fakes; every other path goes over one
// client session to an `inherited` child, checked by a health call first.
int forward(const std::string& dir, double drain_seconds, int threads, const char* self) {
  auto child = start_inherited(self);
  if (!child) return fail(child.error());
  asio::io_context io;
  auto session = kiv::http::ClientSession::start(io, std::move(child->socket), {}, {});
  auto router = std::make_shared<kiv::http::rpc::Router>();
  for (auto& server : daemon_servers(std::nullopt, later_on(io), nullptr)) router->mount(server);
  router->set_fallback([session](std::shared_ptr<kiv::http::Exchange> exchange) {
    auto request = kiv::http::outgoing_request(exchange->head());
    kiv::http::forward(exchange, session, std::move(request), [exchange](std::string error) {
      auto call = std::make_shared<kiv::http::rpc::ServerCall>(exchange, kiv::http::rpc::Limits{});
      call->finish(kiv::http::rpc::Status::with(kiv::http::rpc::Code::unavailable, "Runner transport failed: " + error));
    });
  });
  kiv::http::Route route = [router](std::shared_ptr<kiv::http::Exchange> exchange) {
    if (!plain_route(exchange)) router->route(exchange);
  };
  int failed = 0;
  auto gate = [&](std::function<void()> print) {
    session->when_ready(std::chrono::seconds(30), [&, print](std::optional<std::string> error) {
      if (error) {
        failed = fail("backend not ready: " + *error);
        io.stop();
        return;
      }
      kiv::http::rpc::unary_call(session, "/grpc.health.v1.Health/Check", "", {},
                                 [&, print](kiv::http::rpc::UnaryResult result) {
                                   if (!result.status.ok() || result.message != std::string("\x08\x01", 2)) {
                                     failed = fail("backend not serving: " + result.status.message);
                                     io.stop();
                                     return;
                                   }
                                   print();
                                 });
    });
  };
  int code = serve_listeners(io, dir, route, drain_seconds, threads, gate, [session] { session->close(); });
  // Closing our end of the pair ends the child; one that does not end
  // within the drain time (stalled) is killed.
  session->close();
  reap(child->pid, std::chrono::milliseconds(static_cast<long>(drain_seconds * 1000)));
  return failed ? failed : code;
}

int inherited() {
  auto transport = kiv::http::inherited_transport();
  if (!transport) return fail(transport.error());
  // For the tests: a process started here must not inherit the connection.
  if (const char* start = std::getenv("KIV_HTTP_PROBE_START")) {
    std::string command(start);
    auto space = command.find(' ');
    std::string program = command.substr(0, space);
    std::string argument = space == std::string::npos ? "" : command.substr(space + 1);
    if (::fork() == 0) {
      ::execlp(program.c_str(), program.c_str(), argument.empty() ? nullptr : argument.c_str(),
               static_cast<char*>(nullptr));
      _exit(127);
    }
  }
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
      [&](std::optional<std::string>) {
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
                               .about("Encoding limit of the run service (default none)"))
                      .arg(Arg::flag("report", "report").about("On exit, print the GetRun calls and the most held at once"))
                      .arg(Arg::option("progress", "progress", "SECONDS")
                               .about("The most a connection may keep quiet while a read waits (default 30)"))
                      .arg(Arg::option("websocket-budget", "websocket-budget", "BYTES")
                               .about("What the WebSockets of a listener may buffer together (default 256 MiB)")));
  root.subcommand(subcommand("inherited", "Serve descriptor 3 like the Runner child"));
  root.subcommand(subcommand("pipe", "Start `inherited` on a socket pair and relay one connection on PATH")
                      .arg(Arg::positional("path", "PATH").make_required()));
  root.subcommand(subcommand("forward", "Like listen with the daemon fakes, forwarding other paths to an inherited child")
                      .arg(Arg::positional("dir", "DIR").make_required())
                      .arg(Arg::option("drain", "drain", "SECONDS").about("Drain time on SIGTERM (default 2)"))
                      .arg(Arg::option("threads", "threads", "N").about("Asio threads (default 2)")));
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
    kiv::http::ListenerSettings settings;
    if (auto progress = sub.value("progress"))
      settings.progress_timeout = std::chrono::milliseconds(static_cast<long>(std::stod(*progress) * 1000));
    if (auto budget = sub.value("websocket-budget")) settings.websocket_buffer_budget = std::stoull(*budget);
    return probe::listen(*sub.value("dir"), drain, threads < 1 ? 1 : threads, encoding_limit, sub.flag("report"),
                         settings);
  }
  if (name == "forward") {
    double drain = std::stod(sub.value("drain").value_or("2"));
    int threads = std::stoi(sub.value("threads").value_or("2"));
    return probe::forward(*sub.value("dir"), drain, threads < 1 ? 1 : threads, "/proc/self/exe");
  }
  if (name == "inherited") return probe::inherited();
  return probe::pipe(*sub.value("path"), "/proc/self/exe");
}
