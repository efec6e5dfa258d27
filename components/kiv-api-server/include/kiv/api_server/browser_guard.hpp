#pragma once
// What keeps web pages in a local browser from reading the API or driving
// the desktop through it: only loopback origins may call it (and get CORS
// answers), none may call the raw invoke endpoint, and a loopback listener
// answers only requests addressed to a loopback host (no DNS rebinding).

#include <string_view>

#include "kiv/http/exchange.hpp"

namespace kiv::api_server {

// "http" or "https", "://", then `localhost` (any ASCII case), an IPv4
// address of 127.0.0.0/8 or [::1], with an optional port; nothing else.
bool is_loopback_origin(std::string_view origin);
// The same hosts as an authority (":authority" or "Host"), with or
// without a port.
bool is_loopback_authority(std::string_view authority);

// Wraps a listener's route; `check_host` on loopback listeners.
kiv::http::Route browser_guard(kiv::http::Route inner, bool check_host);

}  // namespace kiv::api_server
