#pragma once
// Who is calling, decided by the kind of listener a request arrived on: on
// loopback TCP the peer whose socket the kernel's table gives the daemon's
// user is the local owner, any other peer needs a paired Device's bearer
// credential; on a Unix socket the peer must run as the socket's owner; on
// the network listener the caller presents a paired Device's bearer
// credential. A table of (method, path) requirements exempts the public
// calls and lets the WebSocket route carry its credential inside the
// connection.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/base/result.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/http/exchange.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::api_server {

using kiv::daemon::CallerId;
using CallerResult = kiv::base::Result<CallerId, kiv::http::rpc::Status>;

// One listener's authentication mode, fixed when it is bound. Every mode
// carries the daemon's pairing store when one is configured (the
// listener's PairingService uses it); Bearer always has one.
class Authenticator {
 public:
  enum class Mode { LocalOwner, UnixPeer, Bearer };

  static Authenticator local_owner(uid_t owner, std::shared_ptr<kiv::daemon::Pairing> pairing) {
    return Authenticator(Mode::LocalOwner, owner, std::move(pairing));
  }
  static Authenticator unix_peer(uid_t owner, std::shared_ptr<kiv::daemon::Pairing> pairing) {
    return Authenticator(Mode::UnixPeer, owner, std::move(pairing));
  }
  static Authenticator bearer(std::shared_ptr<kiv::daemon::Pairing> pairing) {
    return Authenticator(Mode::Bearer, 0, std::move(pairing));
  }

  Mode mode() const { return mode_; }
  uid_t owner() const { return owner_; }
  const std::shared_ptr<kiv::daemon::Pairing>& pairing() const { return pairing_; }

  // The caller of a request by its connection: LocalOwner when the TCP
  // peer's user is the owner, UnixPeer when the Unix peer's user is;
  // Bearer never (its credential comes from the header).
  CallerResult authenticate_peer(const kiv::http::Peer& peer) const;
  // The caller of a WebSocket operation: the one its upgrade request was
  // authenticated as, else the paired Device whose credential its Open
  // carries.
  CallerResult authenticate_websocket(const CallerId* upgrade_caller, std::string_view credential) const;

 private:
  Authenticator(Mode mode, uid_t owner, std::shared_ptr<kiv::daemon::Pairing> pairing)
      : mode_(mode), owner_(owner), pairing_(std::move(pairing)) {}
  Mode mode_;
  uid_t owner_;
  std::shared_ptr<kiv::daemon::Pairing> pairing_;
};

// An `authorization` value on the network listener: exactly "Bearer ", at
// least one more byte, visible ASCII or tabs; the rest, untrimmed, is the
// credential.
CallerResult authenticate_bearer(kiv::daemon::Pairing& pairing, std::optional<std::string_view> authorization);

enum class Requirement {
  Caller,     // authenticated by the listener's mode
  WebSocket,  // as Caller, except an upgrade on a Bearer listener passes
  Public,     // no authentication, no caller
};

// An upgrade header of exactly "websocket" (any ASCII case).
bool is_websocket_upgrade(const kiv::http::RequestHead& head);

class Middleware;

// Requirements by method, then path; looked up with a request's own
// strings, uncopied.
struct MethodAndPathOrder {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return std::pair<std::string_view, std::string_view>(a.first, a.second) <
           std::pair<std::string_view, std::string_view>(b.first, b.second);
  }
};
using RequirementTable = std::map<std::pair<std::string, std::string>, Requirement, MethodAndPathOrder>;

// The requirement table under construction: entries by exact method and
// path. A second registration of one stops the process.
class RequirementBuilder {
 public:
  void add(std::string method, std::string path, Requirement requirement);
  Middleware build(Authenticator authenticator) &&;

 private:
  RequirementTable table_;
};

// The middleware of one listener: authenticates every request by its
// requirement and the listener's mode, then puts the caller into the
// request's extensions (replacing any), or answers the failure itself in
// the request's own protocol.
class Middleware {
 public:
  Requirement requirement(const kiv::http::RequestHead& head) const;
  kiv::http::Route wrap(kiv::http::Route next) const;
  const Authenticator& authenticator() const { return authenticator_; }

 private:
  friend class RequirementBuilder;
  Middleware(std::shared_ptr<const RequirementTable> table, Authenticator authenticator)
      : table_(std::move(table)), authenticator_(std::move(authenticator)) {}
  std::shared_ptr<const RequirementTable> table_;
  Authenticator authenticator_;
};

// The caller the middleware attached, or INTERNAL "authenticated request is
// missing CallerId".
CallerResult caller(const kiv::http::Extensions& extensions);

// A refusal in the request's protocol: a trailers-only gRPC answer for a
// gRPC content type, else the problem document.
void authentication_error(kiv::http::Exchange& exchange, const kiv::http::rpc::Status& status);

}  // namespace kiv::api_server
