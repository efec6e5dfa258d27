#pragma once
// A peer as the diagnostics show it: "unix uid 1000", "tcp 127.0.0.1:51234".

#include <string>

#include "kiv/http/exchange.hpp"

namespace kiv::http {

std::string peer_text(const Peer& peer);

}  // namespace kiv::http
