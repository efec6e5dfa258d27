#include "kiv/cli_network/serve.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <thread>

#include "kiv/base/cores.hpp"
#include "kiv/base/diagnostics.hpp"
#include "kiv/base/start_thread.hpp"
#include "kiv/cli_network/launch.hpp"
#include "kiv/daemon/listener_address.hpp"
#include "kiv/http/loops.hpp"
#include "system_ports.hpp"

namespace kiv::cli_network::serve {

namespace {

using kiv::base::err;
using kiv::daemon::ListenEndpoint;

constexpr const char* kTarget = "kiv_cli::commands::serve";

std::optional<std::filesystem::path> path_of(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return std::filesystem::path(*bytes);
}

// The filter of the command line's own diagnostics, in this module's copy,
// with the daemon's: refused authentications at -v, connections at -vv,
// calls at -vvv.
void install_diagnostics(std::uint8_t verbosity) {
  if (verbosity == 0) return;
  const std::string level = verbosity == 1 ? "info" : verbosity == 2 ? "debug" : "trace";
  kiv::base::diag::install("off,kiv_cli=" + level + ",kiv_http=" + level + ",kiv_api_server=" + level, kiv::base::diag::stderr_options());
}

ListenEndpoint endpoint_of(const kiv::network::LaunchListener& listener) {
  switch (listener.kind) {
    case kiv::network::LaunchListener::Kind::remote:
      return ListenEndpoint::remote(listener.host, listener.port);
    case kiv::network::LaunchListener::Kind::unix_socket:
      return ListenEndpoint::unix_socket(listener.path);
    case kiv::network::LaunchListener::Kind::loopback:
      break;
  }
  return ListenEndpoint::loopback(listener.host, listener.port);
}

// The module's loops: one worker per usable core, each on its own loop,
// until the launch has ended.
kiv::base::Status<std::string> launch_on_own_loop(const LaunchInputs& inputs) {
  kiv::http::Loops loops(std::max<std::size_t>(2, kiv::base::usable_cores()));
  boost::asio::io_context io;
  loops.attach(io);
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> workers;
  workers.reserve(loops.size());  // no thread is left unjoined by a growing vector
  for (std::size_t i = 0; i < loops.size(); ++i) {
    auto started = kiv::base::start_thread([&loop = loops.loop(i)] {
      kiv::base::ready_thread_for_failures();
      for (;;) {
        try {
          loop.run();
          return;
        } catch (const std::exception& error) {
          KIV_DIAG(kiv::base::diag::Level::Error, kTarget, std::string("daemon task failed: ") + error.what());
        } catch (...) {
          KIV_DIAG(kiv::base::diag::Level::Error, kTarget, "daemon task failed");
        }
      }
    });
    if (!started) {
      // Fewer workers serve as well, only slower; none cannot.
      if (workers.empty()) return err("cannot serve: " + started.error());
      loops.keep(workers.size());
      break;
    }
    workers.push_back(std::move(*started));
  }
  kiv::base::Status<std::string> result = kiv::base::Ok{};
  {
    auto ports = system_launch_ports(io);
    try {
      result = run_listeners(inputs, *ports);
    } catch (const std::exception& error) {
      result = err(std::string(error.what()));
    }
    work.reset();
    loops.stop();
    for (auto& worker : workers) worker.join();
    loops.shutdown();
  }
  return result;
}

}  // namespace

kiv::base::Result<std::vector<ListenEndpoint>, std::string> listeners_of(
    const std::vector<std::string>& texts, const std::optional<std::filesystem::path>& descriptor_path,
    bool pairing_store_given) {
  std::vector<std::string> chosen = texts;
  if (chosen.empty()) {
    auto fallback = kiv::daemon::default_local_listener(descriptor_path);
    if (!fallback) return err(std::move(fallback).error());
    chosen.push_back(std::move(*fallback));
  }
  std::vector<ListenEndpoint> listeners;
  for (const auto& text : chosen) {
    auto endpoint = kiv::daemon::parse_listener(text, pairing_store_given);
    if (!endpoint) return err(std::move(endpoint).error());
    listeners.push_back(std::move(*endpoint));
  }
  return listeners;
}

kiv::base::Status<std::string> serve(const kiv::network::LaunchRequest& request) {
  try {
    kiv::base::ready_thread_for_failures();
    install_diagnostics(request.verbosity);
    LaunchInputs inputs;
    inputs.working_directory = request.working_directory;
    inputs.store_root = path_of(request.store_root);
    inputs.pairing_store = path_of(request.pairing_store);
    inputs.descriptor_path = path_of(request.descriptor_path);
    inputs.publish = request.publish;
    inputs.idle_timeout_seconds = request.idle_timeout_seconds;
    for (const auto& provider : request.runner_providers) inputs.runner_providers.emplace_back(provider);
    if (request.listener) {
      inputs.listeners.push_back(endpoint_of(*request.listener));
    } else {
      auto listeners = listeners_of(request.listener_texts, inputs.descriptor_path, request.pairing_store.has_value());
      if (!listeners) return err(std::move(listeners).error());
      inputs.listeners = std::move(*listeners);
    }
    KIV_DIAG(kiv::base::diag::Level::Debug, kTarget, "starting the daemon");
    return launch_on_own_loop(inputs);
  } catch (const std::exception& error) {
    return err(std::string(error.what()));
  } catch (...) {
    return err(std::string("daemon launch failed"));
  }
}

}  // namespace kiv::cli_network::serve
