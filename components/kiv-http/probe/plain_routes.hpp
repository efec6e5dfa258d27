#pragma once

#include <memory>

#include "kiv/http/exchange.hpp"

namespace probe {

// GET /probe/echo (the request as JSON) and /probe/ws (a WebSocket echo);
// false for other paths.
bool plain_route(const std::shared_ptr<kiv::http::Exchange>& exchange);

}  // namespace probe
