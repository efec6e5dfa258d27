#include "kiv/api_server/call_log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "kiv/api_server/authentication.hpp"
#include "kiv/base/diagnostics.hpp"
#include "kiv/http/peer_text.hpp"

namespace kiv::api_server {

namespace {

using kiv::base::diag::Level;
using kiv::http::Exchange;
using kiv::http::Headers;

constexpr const char* kCallsTarget = "kiv_api_server::calls";
constexpr const char* kAuthenticationTarget = "kiv_api_server::authentication";

// Forwards every operation to the transport's exchange and notes how the
// call ended; the first end is logged.
class LoggedExchange final : public Exchange, public std::enable_shared_from_this<LoggedExchange> {
 public:
  static std::shared_ptr<LoggedExchange> wrap(std::shared_ptr<Exchange> inner) {
    auto logged = std::shared_ptr<LoggedExchange>(new LoggedExchange(std::move(inner)));
    logged->inner_->on_cancel([weak = std::weak_ptr<LoggedExchange>(logged)] {
      if (auto self = weak.lock()) self->ended("cancelled by the caller");
    });
    return logged;
  }

  kiv::http::Extensions& extensions() override { return inner_->extensions(); }
  void set_body_limit(std::size_t limit) override { inner_->set_body_limit(limit); }
  void read_body(std::function<void(kiv::http::BodyEvent)> on_event) override { inner_->read_body(std::move(on_event)); }
  void respond(int status, Headers headers, bool end) override {
    http_status_ = status;
    if (end) ended(status_of(headers));
    inner_->respond(status, std::move(headers), end);
  }
  void write(std::string data, std::function<void(bool)> on_taken) override {
    inner_->write(std::move(data), std::move(on_taken));
  }
  void finish(Headers trailers) override {
    ended(status_of(trailers));
    inner_->finish(std::move(trailers));
  }
  void reset() override {
    ended("reset");
    inner_->reset();
  }
  bool response_begun() const override { return inner_->response_begun(); }
  void on_cancel(std::function<void()> callback) override {
    inner_->on_cancel([weak = weak_from_this(), callback = std::move(callback)] {
      if (auto self = weak.lock()) self->ended("cancelled by the caller");
      callback();
    });
  }
  std::shared_ptr<kiv::http::WebSocket> accept_websocket(Headers extra) override {
    auto socket = inner_->accept_websocket(std::move(extra));
    if (socket) ended("WebSocket accepted");
    return socket;
  }

 private:
  explicit LoggedExchange(std::shared_ptr<Exchange> inner) : inner_(std::move(inner)) {
    head_ = inner_->head();
  }

  std::string status_of(const Headers& fields) const {
    if (auto grpc = kiv::http::find_header(fields, "grpc-status")) return "grpc-status " + std::string(*grpc);
    return "HTTP " + std::to_string(http_status_.load());
  }

  void ended(const std::string& how) {
    if (logged_.exchange(true)) return;
    const auto* caller = inner_->extensions().get<CallerId>();
    std::string kind = !caller ? "unauthenticated" : caller->is_local_owner() ? "local owner" : "paired Device";
    auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.1f ms", took);
    kiv::base::diag::emit(Level::Trace, kCallsTarget,
                          "call " + head_.method + " " + head_.path + " from " + kiv::http::peer_text(head_.peer) +
                              " (" + kind + "): " + how + " in " + time);
  }

  std::shared_ptr<Exchange> inner_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<int> http_status_{0};
  std::atomic<bool> logged_{false};
};

}  // namespace

kiv::http::Route logged_calls(kiv::http::Route route) {
  return [route = std::move(route)](std::shared_ptr<Exchange> exchange) {
    if (!kiv::base::diag::enabled(Level::Trace, kCallsTarget)) return route(std::move(exchange));
    route(LoggedExchange::wrap(std::move(exchange)));
  };
}

void log_refused_authentication(const kiv::http::RequestHead& head, const kiv::http::rpc::Status& status) {
  if (!kiv::base::diag::enabled(Level::Info, kAuthenticationTarget)) return;
  kiv::base::diag::emit(Level::Info, kAuthenticationTarget,
                        "refused " + head.method + " " + head.path + " from " + kiv::http::peer_text(head.peer) + ": " +
                            status.message);
}

}  // namespace kiv::api_server
