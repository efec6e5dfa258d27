#pragma once
// The daemon's diagnostics of requests: at trace level (-vvv) one line per
// call when it ends (method and path, caller kind, status, time); at info
// level (-v) each refused authentication. Never a credential: only the
// caller's kind is named.

#include <string_view>

#include "kiv/http/exchange.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::api_server {

// `route` with its calls logged; the route itself while trace is off.
kiv::http::Route logged_calls(kiv::http::Route route);

void log_refused_authentication(const kiv::http::RequestHead& head, const kiv::http::rpc::Status& status);

}  // namespace kiv::api_server
