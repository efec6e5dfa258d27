#include "plain_routes.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <vector>

namespace probe {

namespace {

using kiv::http::Exchange;
using kiv::http::Peer;
using kiv::http::Protocol;
using kiv::http::WebSocket;

nlohmann::json peer_json(const Peer& peer) {
  switch (peer.kind) {
    case Peer::Kind::unix_user:
      return {{"uid", peer.uid}};
    case Peer::Kind::tcp:
      return {{"address", peer.address}, {"port", peer.port}};
    case Peer::Kind::none:
      break;
  }
  return nullptr;
}

void echo(const std::shared_ptr<Exchange>& exchange) {
  const auto& head = exchange->head();
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& field : head.headers) headers.push_back({field.name, field.value});
  nlohmann::json answer = {{"method", head.method},
                           {"protocol", head.protocol == Protocol::http2 ? "HTTP/2" : "HTTP/1.1"},
                           {"peer", peer_json(head.peer)},
                           {"headers", headers}};
  // Header values are bytes: anything that is not UTF-8 is shown replaced.
  std::string body = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The body is read to its end (within the limit) before the answer.
  auto drain = std::make_shared<std::function<void(kiv::http::BodyEvent)>>();
  *drain = [exchange, body, drain](kiv::http::BodyEvent event) {
    if (event.kind == kiv::http::BodyEvent::Kind::data) {
      exchange->read_body(*drain);
      return;
    }
    *drain = nullptr;
    if (event.kind == kiv::http::BodyEvent::Kind::failed) {
      exchange->respond(413, {{"content-type", "text/plain"}, {"content-length", std::to_string(event.error.size())}},
                        false);
      exchange->write(event.error, nullptr);
      exchange->finish({});
      return;
    }
    exchange->respond(200, {{"content-type", "application/json"}, {"content-length", std::to_string(body.size())}},
                      false);
    exchange->write(body, nullptr);
    exchange->finish({});
  };
  exchange->read_body(*drain);
}

// The WebSockets of /probe/ws-kept, kept for the life of the process (as a
// route that pushes to its subscribers keeps them).
void keep(std::shared_ptr<WebSocket> socket) {
  static std::mutex mutex;
  // Never destroyed: they must not outlive the host at exit.
  static auto* kept = new std::vector<std::shared_ptr<WebSocket>>;
  std::lock_guard lock(mutex);
  kept->push_back(std::move(socket));
}

void websocket_echo(const std::shared_ptr<Exchange>& exchange, bool kept) {
  auto socket = exchange->head().upgrade ? exchange->accept_websocket({}) : nullptr;
  if (!socket) {
    std::string body = "not a WebSocket upgrade";
    exchange->respond(426, {{"content-type", "text/plain"}, {"content-length", std::to_string(body.size())}}, false);
    exchange->write(body, nullptr);
    exchange->finish({});
    return;
  }
  if (kept) keep(socket);
  auto loop = std::make_shared<std::function<void(WebSocket::Message)>>();
  *loop = [socket, loop](WebSocket::Message message) {
    if (message.kind == WebSocket::Message::Kind::closed || message.kind == WebSocket::Message::Kind::failed) {
      *loop = nullptr;
      return;
    }
    if (message.kind == WebSocket::Message::Kind::ping || message.kind == WebSocket::Message::Kind::pong) {
      socket->read(*loop);
      return;
    }
    socket->send(message.data, message.kind == WebSocket::Message::Kind::binary, [socket, loop](bool sent) {
      if (!sent) *loop = nullptr;
      else if (*loop) socket->read(*loop);
    });
  };
  socket->read(*loop);
}

}  // namespace

bool plain_route(const std::shared_ptr<Exchange>& exchange) {
  const auto& path = exchange->head().path;
  if (path == "/probe/echo") {
    echo(exchange);
    return true;
  }
  if (path == "/probe/ws" || path == "/probe/ws-kept") {
    websocket_echo(exchange, path == "/probe/ws-kept");
    return true;
  }
  if (path == "/probe/hold") {  // a head, then nothing until the client leaves
    exchange->respond(200, {{"content-type", "text/plain"}}, false);
    exchange->on_cancel([exchange] {});
    return true;
  }
  return false;
}

}  // namespace probe
