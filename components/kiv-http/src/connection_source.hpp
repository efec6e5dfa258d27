#pragma once
// Whom a connection comes from, as far as sharing a listener's places goes:
// a flood from one source makes room among its own connections.

#include <string>

#include "kiv/http/exchange.hpp"

namespace kiv::http::detail {

// A user for local peers (a Unix peer's credentials; a loopback peer's
// socket owner, since every loopback address is any local user's to take),
// else the address (IPv6: its /64 network, which one holder has whole).
// `fd` is the accepted socket, asked for a loopback peer's user when the
// listener did not look it up.
std::string connection_source(const Peer& peer, int fd);

}  // namespace kiv::http::detail
