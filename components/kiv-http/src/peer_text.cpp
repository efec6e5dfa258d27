#include "kiv/http/peer_text.hpp"

namespace kiv::http {

std::string peer_text(const Peer& peer) {
  switch (peer.kind) {
    case Peer::Kind::unix_user: return "unix uid " + std::to_string(peer.uid);
    case Peer::Kind::tcp: return "tcp " + peer.address + ":" + std::to_string(peer.port);
    case Peer::Kind::none: break;
  }
  return "an unknown peer";
}

}  // namespace kiv::http
