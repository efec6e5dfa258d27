#pragma once
// The API server between binding and exit: every listener serves the REST
// gateway, the daemon's seven gRPC services and the Runner proxy behind
// authentication and the browser defences, until the shared shutdown token
// fires; then each drains, and the control plane stops the Runners.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/api_server/drain_gate.hpp"
#include "kiv/api_server/listeners.hpp"
#include "kiv/api_server/supervision.hpp"
#include "kiv/base/result.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/http/byte_budget.hpp"
#include "kiv/http/exchange.hpp"
#include "kiv/http/known_sources.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::api_server {

struct ServeOptions {
  // An HTTP/2 connection without open streams is closed after this long.
  std::chrono::milliseconds http2_idle{std::chrono::seconds(300)};
  // What is still open this long after the drain began is aborted.
  std::chrono::milliseconds drain_grace{std::chrono::seconds(30)};
  // Shared by every listener of one daemon; a listener without one gets
  // its own.
  std::shared_ptr<DrainGate> gate;
  // What the WebSockets of every listener may buffer together; none: the
  // listeners' default (256 MiB), shared by all of them.
  std::shared_ptr<kiv::http::ByteBudget> websocket_budget;
  // What peers make the daemon hold: by connection, by caller, for all
  // connections not authenticated, under the WebSocket budget as the
  // whole; none: made for it.
  std::shared_ptr<kiv::http::PeerBudgets> peer_budgets;
  // The sources that authenticated, shared by every listener; none: one
  // set in memory for all of them.
  std::shared_ptr<kiv::http::KnownSources> known_sources;
};

// The most a message of the daemon's own gRPC services may hold (labels,
// names, tokens); of a public one (pairing, health).
inline constexpr std::size_t kDaemonMessageLimit = 64 * 1024;
inline constexpr std::size_t kPublicMessageLimit = 4 * 1024;

// One listener's whole surface: the drain's gate (when given), browser
// defences, authentication, then the REST routes, the daemon's gRPC
// services and the Runner proxy.
kiv::http::Route listener_route(boost::asio::io_context& io, const Authenticator& authenticator,
                                const std::shared_ptr<kiv::daemon::Control>& control,
                                const std::shared_ptr<DrainGate>& gate = nullptr);

// Serves one listener until the token fires and its connections have
// drained (after the gate let the commands at work finish); an accept that
// fails for good is its failure ("API server failed: {}") and fires the
// token. Its socket file goes when it ends.
void serve_listener(boost::asio::io_context& io, BoundListenerState state,
                    std::shared_ptr<kiv::daemon::Control> control, ShutdownToken shutdown, ServeOptions options,
                    TaskDone done);

// The control constructor: given the parent endpoint text.
using MakeControl =
    std::function<kiv::base::Result<std::shared_ptr<kiv::daemon::Control>, std::string>(std::optional<std::string>)>;

class Server {
 public:
  // Binds the listeners in order, then the parent socket as one more Unix
  // listener, then builds the control plane with the parent endpoint text.
  // The first failure closes what was bound and is the result.
  static void bind_with(boost::asio::io_context& io, ListenEndpoint first, std::vector<ListenEndpoint> others,
                        std::optional<std::filesystem::path> parent_socket,
                        std::optional<std::chrono::milliseconds> daemon_idle_timeout,
                        std::shared_ptr<kiv::daemon::Pairing> pairing, MakeControl make_control,
                        std::function<void(kiv::base::Result<Server, std::string>)> done);

  // In bind order, the parent socket last.
  const std::vector<BoundEndpoint>& endpoints() const { return endpoints_; }
  std::optional<BoundEndpoint> discovery_endpoint() const { return kiv::daemon::discovery_endpoint(endpoints_); }
  const std::shared_ptr<kiv::daemon::Control>& control() const { return control_; }

  // Serves until the token fires (or a listener ends), then stops the
  // Runners; the result joins the failures with "; ".
  void serve(ShutdownToken shutdown, ServeOptions options,
             std::function<void(kiv::base::Result<kiv::base::Ok, std::string>)> done) &&;

  Server(Server&&) = default;
  Server& operator=(Server&&) = default;

 private:
  Server() = default;
  boost::asio::io_context* io_ = nullptr;
  std::vector<BoundEndpoint> endpoints_;
  std::vector<BoundListenerState> listeners_;
  std::optional<std::chrono::milliseconds> idle_timeout_;
  std::shared_ptr<kiv::daemon::Control> control_;
};

}  // namespace kiv::api_server
