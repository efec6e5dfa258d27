#include "kiv/api_server/server.hpp"

#include <malloc.h>

#include <boost/asio/io_context.hpp>
#include <mutex>

#include "kiv/api_server/adapters.hpp"
#include "kiv/api_server/browser_guard.hpp"
#include "kiv/api_server/call_log.hpp"
#include "kiv/api_server/rest_gateway.hpp"
#include "kiv/api_server/runner_proxy.hpp"
#include "kiv/http/host.hpp"

namespace kiv::api_server {

using kiv::http::Exchange;

namespace {

// A request whose handling throws is reset; the listener goes on.
kiv::http::Route guarded(kiv::http::Route route) {
  return [route = std::move(route)](std::shared_ptr<Exchange> exchange) {
    try {
      route(exchange);
    } catch (...) {
      exchange->reset();
    }
  };
}

std::string path_of(const std::string& service, const char* method) { return "/" + service + "/" + method; }

// Allocations from this size up are mapped on their own.
constexpr int kMappedBufferBytes = 1 << 20;

}  // namespace

kiv::http::Route listener_route(boost::asio::io_context& io, const Authenticator& authenticator,
                                const std::shared_ptr<kiv::daemon::Control>& control,
                                const std::shared_ptr<DrainGate>& gate) {
  auto adapters = Adapters::make(control, authenticator.pairing());
  auto grpc = std::make_shared<kiv::http::rpc::Router>();
  // The daemon's own messages are small: each is refused past its bound
  // before it is read whole.
  auto bounded = [](auto server, std::size_t limit) {
    server->decoding_limit(limit);
    return server;
  };
  grpc->mount(bounded(std::make_shared<services::PairingServiceServer>(adapters.pairing), kPublicMessageLimit));
  grpc->mount(bounded(std::make_shared<services::DiscoveryServiceServer>(adapters.discovery), kDaemonMessageLimit));
  grpc->mount(bounded(std::make_shared<services::HealthServiceServer>(adapters.health), kPublicMessageLimit));
  grpc->mount(bounded(std::make_shared<services::DeviceServiceServer>(adapters.device), kDaemonMessageLimit));
  grpc->mount(bounded(std::make_shared<services::RunnerServiceServer>(adapters.runner), kDaemonMessageLimit));
  grpc->mount(bounded(std::make_shared<services::RunnerClassServiceServer>(adapters.runner_class), kDaemonMessageLimit));
  grpc->mount(bounded(std::make_shared<services::RunServiceServer>(adapters.run), kDaemonMessageLimit));
  auto proxy = std::make_shared<RunnerGrpcProxy>(control, gate);
  grpc->set_fallback([proxy](std::shared_ptr<Exchange> exchange) { proxy->forward(exchange); });

  RequirementBuilder requirements;
  rest::register_authentication(requirements);
  requirements.add("POST", path_of(services::PairingServiceServer::kServiceName, "PairDevice"), Requirement::Public);
  requirements.add("POST", path_of(services::HealthServiceServer::kServiceName, "Check"), Requirement::Public);
  auto middleware = std::move(requirements).build(authenticator);

  auto rest = rest::router({&io, authenticator, control}, [grpc](std::shared_ptr<Exchange> exchange) { grpc->route(exchange); });
  bool loopback = authenticator.mode() == Authenticator::Mode::LocalOwner;
  auto route = guarded(browser_guard(middleware.wrap(std::move(rest)), loopback));
  return logged_calls(gate ? gate->guard(std::move(route)) : std::move(route));
}

namespace {

// One listener's life: its host, its socket file, why it failed.
struct ListenerRun {
  explicit ListenerRun(boost::asio::io_context& io) : host(io) {}
  kiv::http::Host host;
  std::unique_ptr<UnixSocketCleanup> cleanup;
  std::mutex mutex;
  std::optional<std::string> failure;
  TaskDone done;
};

// Its socket file goes, then the report.
void end_listener(const std::shared_ptr<ListenerRun>& run) {
  std::optional<std::string> failure;
  TaskDone report;
  {
    std::lock_guard lock(run->mutex);
    failure = run->failure;
    report = std::move(run->done);
    run->done = nullptr;
  }
  run->cleanup.reset();
  if (report) report(std::move(failure));
}

}  // namespace

void serve_listener(boost::asio::io_context& io, BoundListenerState state, std::shared_ptr<kiv::daemon::Control> control,
                    ShutdownToken shutdown, ServeOptions options, TaskDone done) {
  auto run = std::make_shared<ListenerRun>(io);
  run->cleanup = std::move(state.listener.cleanup);
  run->done = std::move(done);
  kiv::http::ListenerSettings settings;
  // WebSockets on TCP listeners only.
  settings.upgrades = state.authenticator.mode() != Authenticator::Mode::UnixPeer;
  // Loopback callers are told apart by the user the kernel gives their socket.
  settings.tcp_peer_user = state.authenticator.mode() == Authenticator::Mode::LocalOwner;
  // The owner's connections have their own places from their accept:
  // others' never close them to make room.
  if (state.authenticator.mode() != Authenticator::Mode::Bearer) settings.owner = state.authenticator.owner();
  // Connections without a credential are never kept by what they are owed.
  settings.route_authenticates = true;
  settings.http2_idle_timeout = options.http2_idle;
  auto gate = options.gate ? options.gate : std::make_shared<DrainGate>(io, control);
  settings.websocket_budget = options.websocket_budget;
  settings.peer_budgets = options.peer_budgets;
  settings.known_sources = options.known_sources;
  run->host.serve_listener(std::move(state.listener.socket), settings,
                           listener_route(io, state.authenticator, control, gate),
                           [run, shutdown](std::optional<std::string> failure) {
                             if (!failure) return;
                             {
                               std::lock_guard lock(run->mutex);
                               run->failure = "API server failed: " + *failure;
                             }
                             shutdown->cancel();
                           });
  // The commands at work finish first; the grace counts from the signal.
  shutdown->on_cancel([run, gate, grace = options.drain_grace] {
    auto began = std::chrono::steady_clock::now();
    gate->close(grace, [run, began, grace] {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
      run->host.drain(std::max(grace - spent, std::chrono::milliseconds(0)), [run] { end_listener(run); });
    });
  });
}

void Server::bind_with(boost::asio::io_context& io, ListenEndpoint first, std::vector<ListenEndpoint> others,
                       std::optional<std::filesystem::path> parent_socket,
                       std::optional<std::chrono::milliseconds> daemon_idle_timeout,
                       std::shared_ptr<kiv::daemon::Pairing> pairing, MakeControl make_control,
                       std::function<void(kiv::base::Result<Server, std::string>)> done) {
  struct Binding {
    std::vector<ListenEndpoint> requests;
    std::size_t next = 0;
    bool parent = false;
    std::shared_ptr<Server> server;
    std::shared_ptr<kiv::daemon::Pairing> pairing;
    MakeControl make_control;
    std::function<void(kiv::base::Result<Server, std::string>)> done;
    std::optional<std::string> parent_endpoint;
    std::function<void()> bind_next;
  };
  auto binding = std::make_shared<Binding>();
  binding->requests.push_back(std::move(first));
  for (auto& other : others) binding->requests.push_back(std::move(other));
  binding->parent = parent_socket.has_value();
  if (parent_socket) binding->requests.push_back(ListenEndpoint::unix_socket(*parent_socket));
  binding->server = std::shared_ptr<Server>(new Server());
  binding->server->io_ = &io;
  binding->server->idle_timeout_ = daemon_idle_timeout;
  binding->pairing = std::move(pairing);
  binding->make_control = std::move(make_control);
  binding->done = std::move(done);
  std::weak_ptr<Binding> weak = binding;
  binding->bind_next = [&io, weak] {
    auto self = weak.lock();
    if (!self) return;
    auto& server = *self->server;
    bool requested_done = self->next == self->requests.size() - (self->parent ? 1 : 0);
    if (requested_done && !self->parent_endpoint) {
      auto rule = kiv::daemon::discovery_endpoint(server.endpoints_);
      if (rule) self->parent_endpoint = rule->to_string();
    }
    if (self->next == self->requests.size()) {
      if (self->parent) self->parent_endpoint = server.endpoints_.back().to_string();
      auto control = self->make_control(self->parent_endpoint);
      auto report = std::move(self->done);
      auto keep = self;  // the binding lives until the report is made
      self->bind_next = nullptr;
      if (!control) return report(kiv::base::err(control.error()));  // dropping the server unbinds
      server.control_ = std::move(*control);
      return report(std::move(server));
    }
    auto request = self->requests[self->next++];
    bind_listener(io, std::move(request), self->pairing, [self](BindResult bound) {
      if (!bound) {
        auto report = std::move(self->done);
        self->bind_next = nullptr;
        return report(kiv::base::err(bound.error()));
      }
      self->server->endpoints_.push_back(std::move(bound->endpoint));
      self->server->listeners_.push_back(std::move(bound->state));
      self->bind_next();
    });
  };
  binding->bind_next();
}

void Server::serve(ShutdownToken shutdown, ServeOptions options,
                   std::function<void(kiv::base::Result<kiv::base::Ok, std::string>)> done) && {
  auto& io = *io_;
  auto control = control_;
  if (!options.gate) options.gate = std::make_shared<DrainGate>(io, control);
  // Message buffers come and go by megabytes on every thread: mapped and
  // unmapped whole, what the daemon holds is what it uses (the allocator
  // would keep freed ones per thread, resident, past the WebSocket budget).
  ::mallopt(M_MMAP_THRESHOLD, kMappedBufferBytes);
  // One budget for the WebSockets of every listener.
  if (!options.websocket_budget) {
    options.websocket_budget = std::make_shared<kiv::http::ByteBudget>(kiv::http::ListenerSettings{}.websocket_buffer_budget);
  }
  // What peers make the daemon hold, under the same whole.
  if (!options.peer_budgets) options.peer_budgets = std::make_shared<kiv::http::PeerBudgets>(options.websocket_budget);
  if (!options.known_sources) options.known_sources = std::make_shared<kiv::http::KnownSources>();
  Supervision supervision;
  for (auto& listener : listeners_) {
    auto state = std::make_shared<BoundListenerState>(std::move(listener));
    supervision.listeners.push_back([&io, state, control, options](ShutdownToken token, TaskDone task_done) {
      serve_listener(io, std::move(*state), control, std::move(token), options, std::move(task_done));
    });
  }
  if (idle_timeout_)
    supervision.idle_watcher = [&io, control, timeout = *idle_timeout_](ShutdownToken token, TaskDone task_done) {
      shutdown_when_daemon_idle(io, [control] { return control->has_live_runners(); }, timeout, std::move(token),
                                std::move(task_done));
    };
  supervision.shutdown_control = [control](std::function<void()> stopped) { control->shutdown(std::move(stopped)); };
  listeners_.clear();
  supervise(std::move(supervision), std::move(shutdown), std::move(done));
}

}  // namespace kiv::api_server
