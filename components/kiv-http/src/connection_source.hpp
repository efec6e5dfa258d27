#pragma once
// Whom a connection comes from, as far as sharing a listener's places goes:
// a flood from one source, or one network, makes room among its own
// connections.

#include <array>
#include <string>

#include "eviction.hpp"
#include "kiv/http/exchange.hpp"

namespace kiv::http::detail {

struct ConnectionSource {
  // Finest first, as the levels of kShareDivisors: the source, its /24
  // (IPv6 /48), its /16 (IPv6 /32), its local user; empty where none.
  std::array<std::string, 4> groups;
  const std::string& key() const { return groups[0]; }
  SourceGroups view() const { return {groups[0], groups[1], groups[2], groups[3]}; }
};

// A Unix peer: its user. A loopback peer: its user at its address (every
// loopback address is any local user's to take, so the user is a group of
// its own; `fd`, the accepted socket, is asked for it when the listener did
// not look it up). Else the address (IPv6: its /64 network, which one
// holder has whole).
ConnectionSource connection_source(const Peer& peer, int fd);

}  // namespace kiv::http::detail
