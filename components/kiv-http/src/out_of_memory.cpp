#include "kiv/http/out_of_memory.hpp"

#include "kiv/http/rpc.hpp"

namespace kiv::http {

void answer_out_of_memory(Exchange& exchange) noexcept {
  try {
    if (exchange.response_begun()) {
      exchange.reset();
      return;
    }
    auto type = find_header(exchange.head().headers, "content-type");
    if (type && type->starts_with("application/grpc")) {
      exchange.respond(200,
                       {{"content-type", "application/grpc"},
                        {"grpc-status", "8"},
                        {"grpc-message", rpc::percent_encode(rpc::kOutOfMemory)}},
                       true);
    } else {
      std::string text = rpc::kOutOfMemory;
      Headers headers{{"content-type", "text/plain; charset=utf-8"}, {"content-length", std::to_string(text.size())}};
      exchange.respond(503, std::move(headers), false);
      exchange.write(std::move(text), nullptr);
      exchange.finish({});
    }
    return;
  } catch (...) {
  }
  try {
    exchange.reset();
  } catch (...) {
  }
}

}  // namespace kiv::http
