#include "kiv/api_server/authentication.hpp"

#include <cstdio>
#include <cstdlib>

#include "kiv/api_server/call_log.hpp"
#include "kiv/api_server/rest_error.hpp"
#include "kiv/http/connection_token.hpp"

namespace kiv::api_server {

using kiv::daemon::PairingError;
using kiv::http::rpc::Code;
using kiv::http::rpc::Status;

namespace {

Status bearer_required() { return Status::with(Code::unauthenticated, "paired Device bearer required"); }

CallerResult check_credential(kiv::daemon::Pairing& pairing, std::string_view credential) {
  auto caller = pairing.authenticate_bearer(credential);
  if (caller) return std::move(*caller);
  if (caller.error().kind() == PairingError::Kind::CredentialNotActive)
    return kiv::base::err(Status::with(Code::unauthenticated, "Device bearer is not an active paired credential"));
  return kiv::base::err(Status::with(Code::internal, "paired-device authentication store failed"));
}

}  // namespace

CallerResult Authenticator::authenticate_peer(const kiv::http::Peer& peer) const {
  switch (mode_) {
    case Mode::LocalOwner:
      if (peer.kind == kiv::http::Peer::Kind::tcp && peer.tcp_uid == owner_) return CallerId::local_owner();
      if (peer.kind == kiv::http::Peer::Kind::tcp && !peer.tcp_uid)
        return kiv::base::err(Status::with(Code::permission_denied,
                                           "loopback peer credentials are unavailable: " + peer.tcp_uid_failure));
      return kiv::base::err(
          Status::with(Code::permission_denied, "loopback peer credentials do not match the API server owner"));
    case Mode::UnixPeer:
      if (peer.kind == kiv::http::Peer::Kind::unix_user && peer.uid == owner_) return CallerId::local_owner();
      return kiv::base::err(
          Status::with(Code::permission_denied, "Unix peer credentials do not match the API server owner"));
    case Mode::Bearer:
      break;
  }
  return kiv::base::err(bearer_required());
}

CallerResult Authenticator::authenticate_websocket(const CallerId* upgrade_caller, std::string_view credential) const {
  if (upgrade_caller) return *upgrade_caller;
  if (!pairing_) return kiv::base::err(bearer_required());
  return check_credential(*pairing_, credential);
}

CallerResult authenticate_bearer(kiv::daemon::Pairing& pairing, std::optional<std::string_view> authorization) {
  constexpr std::string_view prefix = "Bearer ";
  if (!authorization || !is_visible_ascii(*authorization) || authorization->size() <= prefix.size() ||
      !authorization->starts_with(prefix))
    return kiv::base::err(bearer_required());
  return check_credential(pairing, authorization->substr(prefix.size()));
}

bool is_websocket_upgrade(const kiv::http::RequestHead& head) {
  auto upgrade = kiv::http::find_header(head.headers, "upgrade");
  if (!upgrade || upgrade->size() != 9 || !is_visible_ascii(*upgrade)) return false;
  std::string_view expected = "websocket";
  for (std::size_t i = 0; i < 9; ++i) {
    char c = (*upgrade)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != expected[i]) return false;
  }
  return true;
}

void RequirementBuilder::add(std::string method, std::string path, Requirement requirement) {
  auto [entry, added] = table_.emplace(std::make_pair(std::move(method), std::move(path)), requirement);
  if (!added) {
    std::fprintf(stderr, "authentication requirement registered twice for %s %s\n", entry->first.first.c_str(),
                 entry->first.second.c_str());
    std::abort();
  }
}

Middleware RequirementBuilder::build(Authenticator authenticator) && {
  return Middleware(std::make_shared<const RequirementTable>(std::move(table_)), std::move(authenticator));
}

Requirement Middleware::requirement(const kiv::http::RequestHead& head) const {
  auto entry = table_->find(std::pair<std::string_view, std::string_view>(head.method, head.path));
  return entry == table_->end() ? Requirement::Caller : entry->second;
}

kiv::http::Route Middleware::wrap(kiv::http::Route next) const {
  return [self = *this, next = std::move(next)](std::shared_ptr<kiv::http::Exchange> exchange) {
    const auto& head = exchange->head();
    auto needed = self.requirement(head);
    if (needed == Requirement::Public) {
      next(std::move(exchange));
      return;
    }
    const auto& authenticator = self.authenticator_;
    bool bearer = authenticator.mode() == Authenticator::Mode::Bearer;
    bool upgrade = needed == Requirement::WebSocket && is_websocket_upgrade(head);
    if (bearer && upgrade) {
      next(std::move(exchange));
      return;
    }
    auto authorization = kiv::http::find_header(head.headers, "authorization");
    auto found = bearer ? authenticate_bearer(*authenticator.pairing(), authorization)
                        : authenticator.authenticate_peer(head.peer);
    // A loopback peer of another user is a caller like one on the network
    // listener: its bearer in the header, or for a WebSocket in its Open.
    bool peer_refused = !bearer && !found;
    if (!found && authenticator.mode() == Authenticator::Mode::LocalOwner && authenticator.pairing()) {
      if (authorization) {
        found = authenticate_bearer(*authenticator.pairing(), authorization);
        peer_refused = false;
      } else if (upgrade) {
        next(std::move(exchange));
        return;
      }
    }
    const auto* connection = exchange->extensions().get<kiv::http::ConnectionToken>();
    if (!found) {
      log_refused_authentication(head, found.error());
      // Refused for who it is: its connection closes after this answer and
      // makes room first.
      if (peer_refused && connection) kiv::http::refuse_connection(*connection);
      authentication_error(*exchange, found.error());
      return;
    }
    if (connection) kiv::http::trust_connection(*connection, found->str());
    exchange->extensions().insert(std::move(*found));
    next(std::move(exchange));
  };
}

CallerResult caller(const kiv::http::Extensions& extensions) {
  if (const auto* found = extensions.get<CallerId>()) return *found;
  return kiv::base::err(Status::with(Code::internal, "authenticated request is missing CallerId"));
}

void authentication_error(kiv::http::Exchange& exchange, const Status& status) { answer_refusal(exchange, status); }

}  // namespace kiv::api_server
