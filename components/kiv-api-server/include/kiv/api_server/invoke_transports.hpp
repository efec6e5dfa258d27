#pragma once
// The two roads for routed Runner operations without a gRPC stack: one raw
// protobuf POST per unary call, and one WebSocket per operation of any
// shape. Both pass the Runner proxy's checks and admission.

#include <chrono>
#include <cstddef>

#include "kiv/api_server/path_router.hpp"
#include "kiv/api_server/rest_gateway.hpp"

namespace kiv::api_server {

// POST /apis/kiv/runtime/v1/invoke/{service}/{method}. A request holds at
// most what a Runner takes in one message (its services' 4 MiB receive
// limit), whole within a minute of its head.
inline constexpr std::size_t kRawRequestLimit = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kRawRequestTime{60};
inline constexpr std::size_t kRawResponseLimit = 256 * 1024 * 1024;
PathHandler raw_invoke_handler(const rest::RestState& state);

// GET /apis/kiv/runtime/v1/invoke, upgraded.
inline constexpr std::chrono::seconds kOpenTime{10};
inline constexpr std::size_t kOpenMessageLimit = 64 * 1024;
inline constexpr std::size_t kOperationMessageLimit = 64 * 1024 * 1024;
inline constexpr std::size_t kResponseMessageLimit = 256 * 1024 * 1024;
inline constexpr std::size_t kInputQueueCapacity = 8;
PathHandler websocket_handler(const rest::RestState& state);

}  // namespace kiv::api_server
