#include "kiv/api_server/browser_guard.hpp"

#include <arpa/inet.h>

#include <string>

#include "kiv/api_server/rest_error.hpp"

namespace kiv::api_server {

using kiv::http::Exchange;
using kiv::http::Header;
using kiv::http::Headers;
using kiv::http::rpc::Code;
using kiv::http::rpc::Status;

namespace {

constexpr std::string_view kRawInvokePrefix = "/apis/kiv/runtime/v1/invoke/";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_loopback_host(std::string_view host) {
  if (equal_ignoring_case(host, "localhost")) return true;
  std::string text(host);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), &address) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&address);
  }
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// An answer of this request also carries the CORS headers of its origin.
class CorsExchange final : public Exchange {
 public:
  CorsExchange(std::shared_ptr<Exchange> inner, std::string origin) : inner_(std::move(inner)) {
    head_ = inner_->head();
    cors_ = {{"access-control-allow-origin", std::move(origin)},
             {"access-control-expose-headers", "*"},
             {"vary", "Origin"}};
  }
  kiv::http::Extensions& extensions() override { return inner_->extensions(); }
  void set_body_limit(std::size_t limit) override { inner_->set_body_limit(limit); }
  void read_body(std::function<void(kiv::http::BodyEvent)> on_event) override { inner_->read_body(std::move(on_event)); }
  void respond(int status, Headers headers, bool end) override {
    headers.insert(headers.end(), cors_.begin(), cors_.end());
    inner_->respond(status, std::move(headers), end);
  }
  void write(std::string data, std::function<void(bool)> on_taken) override {
    inner_->write(std::move(data), std::move(on_taken));
  }
  void finish(Headers trailers) override { inner_->finish(std::move(trailers)); }
  void reset() override { inner_->reset(); }
  void on_cancel(std::function<void()> callback) override { inner_->on_cancel(std::move(callback)); }
  bool response_begun() const override { return inner_->response_begun(); }
  std::shared_ptr<kiv::http::WebSocket> accept_websocket(Headers extra) override {
    extra.insert(extra.end(), cors_.begin(), cors_.end());
    return inner_->accept_websocket(std::move(extra));
  }

 private:
  std::shared_ptr<Exchange> inner_;
  Headers cors_;
};

void refuse(Exchange& exchange, const char* message) {
  answer_refusal(exchange, Status::with(Code::permission_denied, message));
}

void answer_preflight(Exchange& exchange, const std::string& origin) {
  Headers headers{{"access-control-allow-origin", origin},
                  {"access-control-allow-methods", "GET, POST"}};
  if (auto requested = kiv::http::find_header(exchange.head().headers, "access-control-request-headers"))
    headers.push_back({"access-control-allow-headers", std::string(*requested)});
  headers.push_back({"access-control-max-age", "600"});
  headers.push_back({"vary", "Origin"});
  headers.push_back({"content-length", "0"});
  exchange.respond(204, std::move(headers), true);
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  auto separator = origin.find("://");
  if (separator == std::string_view::npos) return false;
  auto scheme = origin.substr(0, separator);
  if (!equal_ignoring_case(scheme, "http") && !equal_ignoring_case(scheme, "https")) return false;
  auto authority = origin.substr(separator + 3);
  return authority.find('/') == std::string_view::npos && is_loopback_authority(authority);
}

bool is_loopback_authority(std::string_view authority) {
  auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    if (!is_port(authority.substr(colon + 1))) return false;
    authority = authority.substr(0, colon);
  }
  return is_loopback_host(authority);
}

kiv::http::Route browser_guard(kiv::http::Route inner, bool check_host) {
  return [inner = std::move(inner), check_host](std::shared_ptr<Exchange> exchange) {
    const auto& head = exchange->head();
    if (check_host && !head.authority.empty() && !is_loopback_authority(head.authority)) {
      refuse(*exchange, "request host is not allowed on a loopback listener");
      return;
    }
    std::optional<std::string> origin;
    for (const Header& field : head.headers) {
      if (field.name != "origin") continue;
      if (!is_loopback_origin(field.value) || head.path.starts_with(kRawInvokePrefix)) {
        refuse(*exchange, "request origin is not allowed");
        return;
      }
      if (!origin) origin = field.value;
    }
    if (!origin) {
      inner(std::move(exchange));
      return;
    }
    if (head.method == "OPTIONS" && kiv::http::find_header(head.headers, "access-control-request-method")) {
      answer_preflight(*exchange, *origin);
      return;
    }
    inner(std::make_shared<CorsExchange>(std::move(exchange), std::move(*origin)));
  };
}

}  // namespace kiv::api_server
