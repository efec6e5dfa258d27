#include "kiv/cli_network/launch.hpp"

#include <future>

#include "kiv/cli_network/store_root.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::cli_network::serve {

namespace {

using kiv::base::err;

constexpr const char* kReadinessPrefix = "kiv serve: ";

// What the serving phase shares; released in the launch's order.
struct Serving {
  std::shared_ptr<kiv::daemon::Control> control;
  ShutdownToken token;
  std::unique_ptr<DescriptorHold> descriptor;
};

kiv::base::Status<std::string> serve_until_shutdown(const LaunchInputs& inputs, LaunchPorts& ports, Serving& serving,
                                                    std::vector<std::unique_ptr<BoundSocket>> sockets) {
  kiv::api_server::Supervision supervision;
  auto control = serving.control;
  if (inputs.idle_timeout_seconds) {
    auto timeout = std::chrono::seconds(*inputs.idle_timeout_seconds);
    supervision.idle_watcher = [&ports, control, timeout](ShutdownToken token, TaskDone done) {
      ports.watch_idle(control, timeout, std::move(token), std::move(done));
    };
  }
  for (auto& socket : sockets) {
    auto held = std::make_shared<std::unique_ptr<BoundSocket>>(std::move(socket));
    supervision.listeners.push_back([&ports, control, held](ShutdownToken token, TaskDone done) {
      ports.serve(std::move(*held), control, std::move(token), std::move(done));
    });
  }
  supervision.shutdown_control = [&ports, control](std::function<void()> stopped) {
    ports.stop_runners(control, std::move(stopped));
  };
  std::promise<kiv::base::Status<std::string>> ended;
  kiv::api_server::supervise(std::move(supervision), serving.token,
                             [&ended](kiv::base::Status<std::string> result) { ended.set_value(std::move(result)); });
  return ended.get_future().get();
}

}  // namespace

kiv::base::Status<std::string> run_listeners(const LaunchInputs& inputs, LaunchPorts& ports) {
  // 1. Store root; nothing is created.
  auto root = store_root(inputs.working_directory, inputs.store_root);

  // 2. Provider manifests, in order.
  std::vector<kiv::daemon::RunnerProviderConfig> providers;
  for (const auto& given : inputs.runner_providers) {
    auto path = resolve_path(inputs.working_directory, given);
    auto config = ports.load_provider(path);
    if (!config) return err("failed to load --runner-provider " + path.string() + ": " + config.error());
    providers.push_back(std::move(*config));
  }

  // 3. The built-in runtime.
  auto builtin = first_party_runner_runtimes(root, ports.executable());
  if (!builtin) return err(std::move(builtin).error());

  // 4, 5. The pairing store.
  std::shared_ptr<kiv::daemon::Pairing> pairing;
  if (inputs.pairing_store) {
    auto store = ports.open_pairing(resolve_path(inputs.working_directory, *inputs.pairing_store));
    if (!store) return err("failed to open pairing store: " + store.error());
    pairing = std::move(*store);
  }

  // 6.
  if (inputs.listeners.empty()) return err(std::string("daemon requires at least one listener"));

  // 7. The private parent socket, always bound.
  auto parent = ports.parent_socket(root);
  if (!parent) return err(std::move(parent).error());

  // The descriptor's lock comes before any listener: a second daemon on the
  // same descriptor binds nothing and announces nothing.
  Serving serving;
  if (inputs.publish) {
    std::filesystem::path descriptor;
    if (inputs.descriptor_path) {
      descriptor = *inputs.descriptor_path;
    } else {
      auto path = ports.default_descriptor_path();
      if (!path) return err(std::move(path).error());
      descriptor = std::move(*path);
    }
    auto hold = ports.lock_descriptor(descriptor);
    if (!hold) return err(std::move(hold).error());
    serving.descriptor = std::move(*hold);
  }

  // 8. Binding in request order, the parent socket last; a socket file that
  // nobody listens on any more is a dead daemon's and goes.
  std::vector<std::unique_ptr<BoundSocket>> sockets;
  std::vector<ListenEndpoint> requests = inputs.listeners;
  requests.push_back(ListenEndpoint::unix_socket(*parent));
  for (const auto& request : requests) {
    auto bound = ports.bind(request, pairing);
    if (!bound) return err(std::move(bound).error());
    sockets.push_back(std::move(*bound));
  }
  std::vector<BoundEndpoint> endpoints;
  for (const auto& socket : sockets) endpoints.push_back(socket->endpoint());
  std::string parent_endpoint = endpoints.back().to_string();

  // 9. The control plane.
  auto control = ports.open_daemon(root, parent_endpoint, std::move(*builtin), std::move(providers));
  if (!control) return err(std::move(control).error());
  serving.control = std::move(*control);

  // The descriptor names the first Unix endpoint, never a TCP one; it is
  // written before anything is announced as ready.
  if (serving.descriptor) {
    auto published = kiv::daemon::discovery_endpoint(endpoints);
    if (auto written = serving.descriptor->publish(published ? published->to_string() : parent_endpoint); !written)
      return err(std::move(written).error());
  }

  // 10. Readiness, flushed before anything is served.
  std::vector<std::string> lines;
  for (const auto& endpoint : endpoints) lines.push_back(kReadinessPrefix + endpoint.to_string());
  if (auto announced = ports.announce(lines); !announced)
    return err("failed to flush daemon readiness line: " + announced.error());

  // 11. SIGINT and SIGTERM cancel the one token.
  serving.token = std::make_shared<kiv::http::rpc::CancellationToken>();
  ports.watch_signals(serving.token);

  // 13 to 17: the idle watcher, one task per listener, supervision, shutdown.
  auto result = serve_until_shutdown(inputs, ports, serving, std::move(sockets));

  // 18. The control handle and the token, then the descriptor.
  serving.control.reset();
  serving.token.reset();
  serving.descriptor.reset();
  return result;
}

}  // namespace kiv::cli_network::serve
