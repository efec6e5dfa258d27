#pragma once
// The client side of a unary gRPC call over an HTTP/2 client session:
// encode, frame, send, read, decode, and the status from the trailers.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/http/client.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::http::rpc {

struct CallOptions {
  Headers metadata;                                // sent as request headers
  std::optional<std::chrono::milliseconds> deadline;  // sent as grpc-timeout; DEADLINE_EXCEEDED when it passes
  std::size_t decoding_limit = kDefaultDecodingLimit;
};

struct UnaryResult {
  Status status;        // with the trailers (less the reserved names) as its metadata
  Headers headers;      // the response headers
  std::string message;  // the response message's bytes, when the status is OK
};

// The status of a finished response: `grpc-status`, the percent-decoded
// `grpc-message`, `grpc-status-details-bin`, the other fields as metadata.
// HTTP statuses other than 200 map as gRPC clients map them.
Status status_from_response(int http_status, const Headers& fields);
std::string percent_decode(std::string_view text);

// One unary call with the request's bytes; `on_done` runs once on the
// session's strand. A transport failure is UNAVAILABLE with its text.
void unary_call(const std::shared_ptr<ClientSession>& session, std::string path, std::string request,
                CallOptions options, std::function<void(UnaryResult)> on_done);

}  // namespace kiv::http::rpc
