// kiv-control-harness: the daemon control plane for the tests (never
// installed). Opens what its options name as the daemon launch would, then
// runs one operation per line of standard input, {"op":NAME,...}, each
// started as its line is read and answered by one line,
// {"ok":RESULT} or {"error":TEXT,"code":N}, with the line's "id". End of
// input shuts down, waits for the operations in flight and exits 0.
//   --state-root DIR  --runner-provider FILE...  --builtin-executable PATH
//   --parent-endpoint TEXT  --pairing-store PATH
#include <boost/asio/executor_work_guard.hpp>
#include <condition_variable>
#include <csignal>
#include <future>
#include <cstdio>
#include <iostream>
#include <thread>

#include "harness.hpp"
#include "kiv/base/quote.hpp"

namespace {

using harness::Json;

std::mutex output_mutex;

void write_line(const Json& line) {
  std::string text = kiv::base::to_json_compact(line);
  text.push_back('\n');
  std::lock_guard lock(output_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int fail(const std::string& text) {
  write_line(Json{{"error", kiv::base::lossy_utf8(text)}});
  return 1;
}

kiv::base::Result<harness::Options, std::string> parse_options(int argc, char** argv) {
  harness::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return kiv::base::err("missing value for " + flag);
    std::string value = argv[++i];
    if (flag == "--state-root") options.state_root = value;
    else if (flag == "--runner-provider") options.runner_providers.push_back(value);
    else if (flag == "--builtin-executable") options.builtin_executable = value;
    else if (flag == "--parent-endpoint") options.parent_endpoint = value;
    else if (flag == "--pairing-store") options.pairing_store = value;
    else return kiv::base::err("unknown option " + flag);
  }
  return options;
}

// Counts the operations in flight.
struct InFlight {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t count = 0;
  void begin() {
    std::lock_guard lock(mutex);
    ++count;
  }
  void end() {
    std::lock_guard lock(mutex);
    if (--count == 0) changed.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return count == 0; });
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  auto options = parse_options(argc, argv);
  if (!options) return fail(options.error());

  boost::asio::io_context io;
  harness::Harness h(io);
  h.options = std::move(options).value();
  for (const auto& path : h.options.runner_providers) {
    auto manifest = kiv::daemon::RunnerProviderConfig::load_json(path);
    if (!manifest) return fail(manifest.error().to_string());
    h.manifests.push_back(std::move(manifest).value());
  }
  if (h.options.builtin_executable)
    h.builtin_runtime = kiv::daemon::ExecutableRunnerRuntime{*h.options.builtin_executable, {}, std::nullopt, {}};
  if (h.options.pairing_store)
    if (auto opened = harness::open_pairing_store(h); !opened) return fail(opened.error());
  auto daemon = kiv::daemon::Daemon::open_with_runner_providers_and_parent_endpoint(
      io, h.options.state_root, h.options.parent_endpoint, h.builtin_runtime, h.manifests);
  if (!daemon) return fail(daemon.error());
  h.daemon = std::move(daemon).value();

  harness::Operations operations;
  harness::add_control_operations(operations);
  harness::add_admission_operations(operations);
  harness::add_pairing_operations(operations);
  harness::add_descriptor_operations(operations);

  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });

  InFlight in_flight;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = kiv::base::parse_json_strict(line);
    if (!request || !request->is_object()) {
      write_line(Json{{"error", request ? std::string("a request is a JSON object") : request.error().to_string()}});
      continue;
    }
    std::optional<Json> id;
    if (request->contains("id")) id = (*request)["id"];
    in_flight.begin();
    harness::Reply reply([&in_flight](Json answer) {
      write_line(answer);
      in_flight.end();
    }, id);
    auto op = request->find("op");
    auto found = op != request->end() && op->is_string() ? operations.find(op->get<std::string>()) : operations.end();
    if (found == operations.end()) {
      reply.error("unknown operation");
      continue;
    }
    try {
      found->second(h, *request, reply);
    } catch (const harness::ArgumentError& error) {
      reply.error(error.text);
    }
  }

  // End of input: shut down, let what is in flight end, then sweep again
  // for Runners registered meanwhile.
  auto shutdown = [&] {
    std::promise<void> stopped;
    h.daemon->shutdown([&stopped] { stopped.set_value(); });
    stopped.get_future().wait();
  };
  if (!h.shut_down) shutdown();
  in_flight.wait_idle();
  {
    std::lock_guard lock(h.permits_mutex);
    h.permits.clear();
  }
  shutdown();
  h.descriptor.reset();
  io.stop();
  for (auto& thread : threads) thread.join();
  return 0;
}
