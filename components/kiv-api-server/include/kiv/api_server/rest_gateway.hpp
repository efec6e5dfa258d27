#pragma once
// The REST gateway of one listener: the daemon's operations as JSON routes
// over the listener's own adapters, the raw invoke endpoint and the
// WebSocket invoke route; every other path goes to the fallback (the
// daemon's gRPC services, then the Runner proxy).

#include <chrono>
#include <memory>

#include "kiv/api_server/authentication.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/http/exchange.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::api_server::rest {

struct RestState {
  boost::asio::io_context* io = nullptr;
  Authenticator authenticator;
  std::shared_ptr<kiv::daemon::Control> control;
};

kiv::http::Route router(RestState state, kiv::http::Route fallback);

// The gateway's entries of the authentication table, in order: the
// WebSocket route, then the public health and pairing-enrollment paths.
void register_authentication(RequirementBuilder& builder);

// JSON bodies: at most 64 KiB (4 KiB on the public routes, pairing and
// health), whole within 30 seconds of the head.
inline constexpr std::size_t kJsonBodyLimit = 64 * 1024;
inline constexpr std::size_t kPublicJsonBodyLimit = 4 * 1024;
inline constexpr std::chrono::seconds kJsonBodyTime{30};

}  // namespace kiv::api_server::rest
