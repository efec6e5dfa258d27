#pragma once
// The answer of a request whose handling ran out of memory (an allocation
// threw std::bad_alloc): a failure of the server's, never of the caller's.

#include <memory>
#include <new>

#include "kiv/http/exchange.hpp"

namespace kiv::http {

// gRPC requests (content type application/grpc...) get a trailers-only
// RESOURCE_EXHAUSTED with rpc::kOutOfMemory; others 503 with that text.
// When even that cannot be sent, or the response has begun, the exchange
// is reset.
void answer_out_of_memory(Exchange& exchange) noexcept;

// Runs `step` of the handling of `exchange`; an allocation failure answers
// the exchange instead of leaving it unanswered.
template <typename Step>
void answering_exhaustion(Exchange& exchange, Step&& step) noexcept {
  try {
    step();
  } catch (const std::bad_alloc&) {
    answer_out_of_memory(exchange);
  }
}

}  // namespace kiv::http
