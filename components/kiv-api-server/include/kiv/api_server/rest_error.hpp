#pragma once
// The REST gateway's error value, answered as a problem document
// ("application/problem+json"), and the plain answers of the routing layer.

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "kiv/http/exchange.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::api_server {

struct RestError {
  std::uint16_t status = 500;
  std::string code;  // "not_found", "invalid_argument", ...
  std::string message;

  // By the gRPC code: CANCELLED 499 "cancelled", INVALID_ARGUMENT 400,
  // NOT_FOUND 404, PERMISSION_DENIED 403, RESOURCE_EXHAUSTED 429 (503
  // "unavailable" when the server ran out of memory: rpc::kOutOfMemory),
  // FAILED_PRECONDITION 409, UNIMPLEMENTED 501, UNAUTHENTICATED 401,
  // every other code 500 "internal". The message is kept byte for byte.
  static RestError from(const kiv::http::rpc::Status& status);

  // {"detail":…,"status":…,"title":…,"type":"urn:kiv:error:…"}, compact.
  std::string document() const;
};

// Answers the problem document; `extra` headers go with it.
void answer_problem(kiv::http::Exchange& exchange, const RestError& error);

// Answers a whole body with the given content type.
void answer_body(kiv::http::Exchange& exchange, int status, std::string content_type, std::string body,
                 kiv::http::Headers extra = {});
// The routing layer's plain-text rejections ("text/plain; charset=utf-8").
void answer_text(kiv::http::Exchange& exchange, int status, std::string text);

// A trailers-only gRPC answer of `status`.
void answer_grpc_status(kiv::http::Exchange& exchange, const kiv::http::rpc::Status& status);
// grpc-status and, when there is one, grpc-message of `status`.
kiv::http::Headers grpc_status_trailers(const kiv::http::rpc::Status& status);

// A refusal in the caller's protocol: the trailers-only gRPC answer when
// the content type is a gRPC one (visible ASCII, at least 16 bytes,
// beginning "application/grpc"), else the problem document of the status.
bool is_grpc_content_type(const kiv::http::RequestHead& head);
void answer_refusal(kiv::http::Exchange& exchange, const kiv::http::rpc::Status& status);

// The answer of a request whose handling ran out of memory: a refusal of
// RESOURCE_EXHAUSTED with rpc::kOutOfMemory, which REST callers get as 503
// "unavailable"; a stream reset when the response had begun or nothing
// else can be sent.
void answer_out_of_memory(kiv::http::Exchange& exchange) noexcept;

// `handler` (a callback of the handling of `exchange`), wrapped so that an
// allocation failure inside it answers the exchange instead of leaving it
// unanswered.
template <typename Handler>
auto answering_out_of_memory(std::shared_ptr<kiv::http::Exchange> exchange, Handler handler) {
  return [exchange = std::move(exchange), handler = std::move(handler)](auto&&... args) mutable {
    try {
      handler(std::forward<decltype(args)>(args)...);
    } catch (const std::bad_alloc&) {
      answer_out_of_memory(*exchange);
    }
  };
}

// Bytes of a header value that may pass on: tab and 0x20..0x7E.
bool is_visible_ascii(std::string_view value);
// Why a header value with other bytes cannot be read as text.
inline constexpr std::string_view kHeaderNotVisibleAscii = "failed to convert header to a str";

}  // namespace kiv::api_server
