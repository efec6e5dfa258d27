// kiv-test-runner: a Runner child for the control plane's tests (never
// installed). It serves grpc.health.v1 on descriptor 3.
//   KIV_TEST_RUNNER_MODE    serving (default), not-serving, silent (never
//                           answers), exit (exits at once), ignore-eof (keeps
//                           running after the daemon closed the connection),
//                           echo (serving, and every other call is answered
//                           OK with one message: the call's request headers
//                           as a JSON array of [name, value] pairs; a method
//                           named Stall is answered its head and its request
//                           is never read; one named Busy holds the child's
//                           one thread for 6 s, answering nothing meanwhile,
//                           not even a ping, then is answered as any other;
//                           one named Big is answered one message of 3 MiB)
//   KIV_TEST_RUNNER_REPORT  a file: one JSON line of what it saw at start
//                           (environment, working directory, open
//                           descriptors, whether standard input ended at
//                           once), "eof" when the connection closed, "exit"
//                           just before it exits by itself
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "kiv/base/json.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/http/health.hpp"
#include "kiv/http/host.hpp"
#include "kiv/http/inherited.hpp"
#include "kiv/http/rpc.hpp"

extern char** environ;

namespace {

std::string link_target(const std::string& path) {
  char buffer[4096];
  ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// What the process holds at start, gathered before it opens anything.
kiv::base::Json start_report() {
  kiv::base::Json report = kiv::base::Json::object();
  kiv::base::Json environment = kiv::base::Json::array();
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  report["environment"] = std::move(environment);
  char cwd[4096] = {};
  report["cwd"] = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
  kiv::base::Json fds = kiv::base::Json::object();
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      if (std::atoi(entry->d_name) == own) continue;
      fds[entry->d_name] = link_target(std::string("/proc/self/fd/") + entry->d_name);
    }
    ::closedir(dir);
  }
  report["fds"] = std::move(fds);
  pollfd input{0, POLLIN, 0};
  char byte;
  report["stdin_eof"] = ::poll(&input, 1, 0) == 1 && ::read(0, &byte, 1) == 0;
  report["pid"] = ::getpid();
  report["ppid"] = ::getppid();
  return report;
}

void report_line(const std::string& line) {
  const char* path = std::getenv("KIV_TEST_RUNNER_REPORT");
  if (!path) return;
  kiv::base::UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (fd) (void)kiv::base::write_all(fd.get(), line + "\n");
}

[[noreturn]] void exit_by_itself(int code) {
  report_line("exit");
  std::_Exit(code);
}

// Reads the request to its end, then answers its headers (or 3 MiB for a
// method named Big).
void echo_headers(std::shared_ptr<kiv::http::Exchange> exchange) {
  auto drain = std::make_shared<std::function<void(kiv::http::BodyEvent)>>();
  *drain = [exchange, drain](kiv::http::BodyEvent event) {
    if (event.kind == kiv::http::BodyEvent::Kind::data) {
      exchange->read_body(*drain);
      return;
    }
    kiv::base::Json headers = kiv::base::Json::array();
    for (const auto& field : exchange->head().headers) headers.push_back({field.name, field.value});
    auto call = std::make_shared<kiv::http::rpc::ServerCall>(exchange, kiv::http::rpc::Limits{});
    if (exchange->head().path.ends_with("/Big"))
      call->send(std::string(3 << 20, 'b'));
    else
      call->send(kiv::base::to_json_compact(headers));
    call->finish({});
    *drain = nullptr;
  };
  exchange->read_body(*drain);
}

// Answers the head and reads nothing: what the caller sends waits.
void stall_or_echo(std::shared_ptr<kiv::http::Exchange> exchange) {
  if (exchange->head().path.ends_with("/Busy")) {
    // A long call on the loop's one thread, as a Runner child's driver calls are.
    ::sleep(6);
    return echo_headers(std::move(exchange));
  }
  if (!exchange->head().path.ends_with("/Stall")) return echo_headers(std::move(exchange));
  exchange->respond(200, {{"content-type", "application/grpc"}}, false);
  exchange->on_cancel([exchange] {});  // kept until the caller goes
}

[[noreturn]] void wait_for_ever() {
  while (true) ::pause();
}

// The end of the served connection; a socket the host could not serve at
// all ends the child with its text.
[[maybe_unused]] void connection_ended() {}
[[maybe_unused]] void connection_ended(const std::optional<std::string>& failure) {
  if (!failure) return;
  std::fprintf(stderr, "%s\n", failure->c_str());
  exit_by_itself(1);
}

}  // namespace

int main() {
  auto report = start_report();
  std::string mode = std::getenv("KIV_TEST_RUNNER_MODE") ? std::getenv("KIV_TEST_RUNNER_MODE") : "serving";
  report["mode"] = mode;
  report_line(kiv::base::to_json_compact(report));
  std::fprintf(stderr, "kiv-test-runner: started in mode %s\n", mode.c_str());
  std::fflush(stderr);

  if (mode == "exit") exit_by_itself(0);
  auto transport = kiv::http::inherited_transport();
  if (!transport) {
    std::fprintf(stderr, "%s\n", transport.error().c_str());
    exit_by_itself(1);
  }
  if (mode == "silent") wait_for_ever();

  boost::asio::io_context io;
  auto health = std::make_shared<kiv::http::HealthServer>();
  if (mode == "not-serving") health->set_status("", kiv::http::HealthServer::Serving::not_serving);
  auto router = std::make_shared<kiv::http::rpc::Router>();
  router->mount(health);
  if (mode == "echo") router->set_fallback(stall_or_echo);
  kiv::http::Host host(io);
  kiv::http::ListenerSettings settings;
  settings.http1 = false;
  settings.upgrades = false;
  auto work = boost::asio::make_work_guard(io);
  host.serve_connection(
      std::move(*transport), settings,
      [router](std::shared_ptr<kiv::http::Exchange> exchange) { router->route(exchange); }, kiv::http::Peer{},
      [&](auto... failure) {
        connection_ended(failure...);
        work.reset();
        io.stop();
      });
  io.run();
  report_line("eof");
  if (mode == "ignore-eof") wait_for_ever();
  exit_by_itself(0);
}
