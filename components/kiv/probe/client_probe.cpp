// kiv-client-probe: drives the daemon client and the Runner capability
// client from the shell against a daemon (or a fake of one). Test-only,
// never installed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/base/cli.hpp"
#include "client_operations.hpp"

namespace {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;
namespace api = kiv::api_client::protocol::grpc::client;

Command command_line() {
  Command root("kiv-client-probe");
  root.about = "Calls a daemon through the API clients and prints the result as JSON";
  root.arg(Arg::option("endpoint", "endpoint", "URI").about("Daemon endpoint (unix:///path or http://host[:port])"))
      .arg(Arg::option("paired", "paired", "URI").about("Paired daemon endpoint URI").conflicts("endpoint"))
      .arg(Arg::option("socket_fd", "socket-fd", "FD")
               .about("Connected stream socket inherited as descriptor FD (one end of a socket pair)")
               .conflicts("endpoint")
               .conflicts("paired"))
      .arg(Arg::option("credential_file", "credential-file", "FILE").about("File holding the paired credential"))
      .arg(Arg::option("runner_class", "runner-class", "TEXT").about("RunnerClass of the route"))
      .arg(Arg::option("device_id", "device-id", "TEXT").about("Device ID of the route"))
      .arg(Arg::option("run_id", "run-id", "TEXT").about("Run ID of the route"))
      .arg(Arg::option("metadata", "metadata", "KEY=VALUE").repeated().about("Request metadata of the call's own"))
      .arg(Arg::option("concurrent", "concurrent", "N").about("Run the operation N times at once on N threads"))
      .arg(Arg::positional("operation", "OPERATION").make_required().about("Operation to run"))
      .arg(Arg::positional("arguments", "ARGUMENT").take_rest().about("Operation arguments"));
  return root;
}

int write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int fail(const std::string& text, int code = 1) {
  write_all(2, text + "\n");
  return code;
}

std::optional<std::string> read_credential(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream content;
  content << file.rdbuf();
  std::string credential = content.str();
  if (credential.ends_with('\n')) credential.pop_back();
  return credential;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  Command root = command_line();
  auto parsed = kiv::base::cli::parse(root, words);
  if (!parsed) {
    const auto& outcome = parsed.error();
    if (outcome.kind == kiv::base::cli::OutcomeKind::Help) return write_all(1, outcome.text);
    return fail(outcome.text, 2);
  }
  const auto& matches = parsed.value();
  probe::Invocation invocation;
  invocation.operation = *matches.value("operation");
  invocation.arguments = matches.values("arguments");
  if (invocation.operation == "parse-endpoint") {
    if (invocation.arguments.size() != 1) return fail("parse-endpoint takes one TEXT", 2);
    auto endpoint = api::ConnectEndpoint::from_str(invocation.arguments[0]);
    if (!endpoint) return fail(endpoint.error().to_string());
    return write_all(1, endpoint->to_string() + "\n");
  }
  if (invocation.operation == "pair-device") {
    auto result = probe::pair_device(invocation.arguments);
    if (!result) return fail(result.error());
    return write_all(1, result.value() + "\n");
  }

  if (auto runner_class = matches.value("runner_class")) invocation.runner_class = *runner_class;
  invocation.device_id = matches.value("device_id");
  invocation.run_id = matches.value("run_id");
  api::Metadata metadata;
  for (const std::string& entry : matches.values("metadata")) {
    auto equals = entry.find('=');
    if (equals == std::string::npos) return fail("--metadata takes KEY=VALUE", 2);
    auto value = api::MetadataValue::from_text(entry.substr(equals + 1));
    if (!value) return fail(entry.substr(0, equals) + " metadata value is not valid gRPC metadata", 2);
    metadata.emplace_back(entry.substr(0, equals), std::move(*value));
  }

  std::optional<api::Client> client;
  if (auto paired = matches.value("paired")) {
    auto file = matches.value("credential_file");
    if (!file) return fail("--paired needs --credential-file", 2);
    auto credential = read_credential(*file);
    if (!credential) return fail("cannot read " + *file, 2);
    auto connected = api::Client::connect_paired({*paired, *credential});
    if (!connected) return fail(connected.error().to_string());
    client = std::move(connected).value();
  } else if (auto text = matches.value("endpoint")) {
    auto endpoint = api::ConnectEndpoint::from_str(*text);
    if (!endpoint) return fail(endpoint.error().to_string());
    auto connected = api::Client::connect(endpoint.value());
    if (!connected) return fail(connected.error().to_string());
    client = std::move(connected).value();
  } else if (auto fd = matches.value("socket_fd")) {
    char* end = nullptr;
    long number = std::strtol(fd->c_str(), &end, 10);
    if (fd->empty() || *end != '\0' || number < 0 || number > 65535) return fail("--socket-fd takes a descriptor number", 2);
    auto connected = api::Client::from_connected_socket(static_cast<int>(number));
    if (!connected) return fail(connected.error().to_string());
    ::close(static_cast<int>(number));  // the client works on its own copy
    client = std::move(connected).value();
  } else {
    return fail("--endpoint, --paired or --socket-fd is required", 2);
  }
  auto with_metadata = client->with_request_metadata(std::move(metadata));
  if (!with_metadata) return fail(with_metadata.error(), 2);
  int copies = 1;
  if (auto text = matches.value("concurrent")) copies = std::max(1, std::atoi(text->c_str()));
  if (copies > 1) {
    // Copies of one client on threads started together.
    std::vector<std::optional<kiv::base::Result<std::string, probe::Failure>>> results(static_cast<std::size_t>(copies));
    std::vector<std::thread> threads;
    std::atomic<int> waiting{copies};
    for (int i = 0; i < copies; ++i) {
      threads.emplace_back([&, i, copy = with_metadata.value()] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        results[static_cast<std::size_t>(i)].emplace(probe::run(copy, invocation));
      });
    }
    for (auto& thread : threads) thread.join();
    for (auto& result : results) {
      if (!*result) return fail(result->error().text, result->error().usage ? 2 : 1);
    }
    return write_all(1, results[0]->value() + "\n");
  }
  auto result = probe::run(with_metadata.value(), invocation);
  if (!result) return fail(result.error().text, result.error().usage ? 2 : 1);
  return write_all(1, result.value() + "\n");
}
