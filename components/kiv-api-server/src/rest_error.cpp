#include "kiv/api_server/rest_error.hpp"

#include "kiv/base/json.hpp"
#include "kiv/http/out_of_memory.hpp"

namespace kiv::api_server {

using kiv::http::Exchange;
using kiv::http::Headers;
using kiv::http::rpc::Code;
using kiv::http::rpc::Status;

RestError RestError::from(const Status& status) {
  auto make = [&](std::uint16_t http, const char* code) { return RestError{http, code, status.message}; };
  switch (status.code) {
    case Code::cancelled: return make(499, "cancelled");
    case Code::invalid_argument: return make(400, "invalid_argument");
    case Code::not_found: return make(404, "not_found");
    case Code::permission_denied: return make(403, "permission_denied");
    case Code::resource_exhausted:
      // The server's own memory ran out: not the caller's quota.
      if (status.message == kiv::http::rpc::kOutOfMemory) return make(503, "unavailable");
      return make(429, "resource_exhausted");
    case Code::failed_precondition: return make(409, "failed_precondition");
    case Code::unimplemented: return make(501, "unimplemented");
    case Code::unauthenticated: return make(401, "unauthenticated");
    // A caller may try again later, or knows the work was not lost.
    case Code::unavailable: return make(503, "unavailable");
    case Code::deadline_exceeded: return make(504, "deadline_exceeded");
    case Code::already_exists: return make(409, "already_exists");
    case Code::aborted: return make(409, "aborted");
    case Code::out_of_range: return make(400, "out_of_range");
    case Code::unknown: return make(500, "unknown");
    case Code::data_loss: return make(500, "data_loss");
    default: return make(500, "internal");
  }
}

std::string RestError::document() const {
  std::string out = "{\"detail\":";
  kiv::base::append_json_string(out, message);
  out += ",\"status\":" + std::to_string(status) + ",\"title\":";
  kiv::base::append_json_string(out, code);
  out += ",\"type\":";
  kiv::base::append_json_string(out, "urn:kiv:error:" + code);
  out += '}';
  return out;
}

void answer_body(Exchange& exchange, int status, std::string content_type, std::string body, Headers extra) {
  Headers headers{{"content-type", std::move(content_type)}, {"content-length", std::to_string(body.size())}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  if (body.empty()) {
    exchange.respond(status, std::move(headers), true);
    return;
  }
  exchange.respond(status, std::move(headers), false);
  exchange.write(std::move(body), nullptr);
  exchange.finish({});
}

void answer_problem(Exchange& exchange, const RestError& error) {
  answer_body(exchange, error.status, "application/problem+json", error.document());
}

void answer_text(Exchange& exchange, int status, std::string text) {
  answer_body(exchange, status, "text/plain; charset=utf-8", std::move(text));
}

Headers grpc_status_trailers(const Status& status) {
  Headers fields{{"grpc-status", std::to_string(static_cast<std::uint32_t>(status.code))}};
  if (!status.message.empty()) fields.push_back({"grpc-message", kiv::http::rpc::percent_encode(status.message)});
  return fields;
}

void answer_grpc_status(Exchange& exchange, const Status& status) {
  Headers fields{{"content-type", "application/grpc"}};
  auto trailers = grpc_status_trailers(status);
  fields.insert(fields.end(), trailers.begin(), trailers.end());
  exchange.respond(200, std::move(fields), true);
}

bool is_visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

bool is_grpc_content_type(const kiv::http::RequestHead& head) {
  auto type = kiv::http::find_header(head.headers, "content-type");
  return type && is_visible_ascii(*type) && type->size() >= 16 && type->starts_with("application/grpc");
}

void answer_refusal(Exchange& exchange, const Status& status) {
  if (is_grpc_content_type(exchange.head())) answer_grpc_status(exchange, status);
  else answer_problem(exchange, RestError::from(status));
}

void answer_out_of_memory(Exchange& exchange) noexcept {
  try {
    if (exchange.response_begun()) {
      exchange.reset();
      return;
    }
    answer_refusal(exchange, Status::with(Code::resource_exhausted, kiv::http::rpc::kOutOfMemory));
  } catch (...) {
    kiv::http::answer_out_of_memory(exchange);
  }
}

}  // namespace kiv::api_server
