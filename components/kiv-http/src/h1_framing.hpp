#pragma once
// Checks of an HTTP/1.1 request head that the parser lets through but that
// would let a front and this server frame the message differently.

#include <optional>
#include <string_view>

#include "kiv/http/exchange.hpp"

namespace kiv::http::detail {

// Whether the comma-separated list holds `token` (compared as lower case).
bool has_token(std::optional<std::string_view> list, std::string_view token);

// Whether the head's framing and Host are sound: a transfer coding, if
// any, exactly "chunked" and without Content-Length; one Host (none only
// before HTTP/1.1); a WebSocket upgrade with a key of 16 bytes in base64.
bool sound_request_head(const Headers& headers, unsigned version, bool websocket_upgrade);

}  // namespace kiv::http::detail
