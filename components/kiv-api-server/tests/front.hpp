#pragma once
// A caller of a listener's route: the host serves the route on one end of
// a socket pair (with the given peer), an HTTP/2 client session talks on
// the other.

#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>

#include "kiv/http/client.hpp"
#include "kiv/http/host.hpp"

namespace kiv::api_server::testing {

struct Response {
  int status = 0;
  kiv::http::Headers headers;
  std::string body;
  kiv::http::Headers trailers;
  std::optional<std::string> failure;

  std::string header(std::string_view name) const {
    auto value = kiv::http::find_header(headers, name);
    if (!value) value = kiv::http::find_header(trailers, name);
    return value ? std::string(*value) : std::string();
  }
};

// A loopback TCP peer of this process's user, as the host reports it.
inline kiv::http::Peer owner_tcp_peer() {
  kiv::http::Peer peer;
  peer.kind = kiv::http::Peer::Kind::tcp;
  peer.address = "127.0.0.1";
  peer.tcp_uid = ::geteuid();
  return peer;
}

class Front {
 public:
  Front(boost::asio::io_context& io, kiv::http::Route route, kiv::http::Peer peer = owner_tcp_peer()) : host_(io) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    host_.serve_connection(kiv::base::UniqueFd(pair[0]), {}, std::move(route), std::move(peer), [](std::optional<std::string>) {});
    session = kiv::http::ClientSession::start(io, kiv::base::UniqueFd(pair[1]), {}, [](std::string) {});
  }
  ~Front() {
    session->close();
    host_.abort();
  }

  // Sends the request with `body` and reads the whole response.
  Response call(kiv::http::OutgoingRequest request, std::string body = {}) {
    auto stream = open(std::move(request), std::move(body));
    return read_all(stream);
  }
  std::shared_ptr<kiv::http::ClientStream> open(kiv::http::OutgoingRequest request, std::string body) {
    auto stream = session->open(std::move(request));
    if (!body.empty()) stream->write(std::move(body), nullptr);
    stream->finish({});
    return stream;
  }
  static kiv::http::ResponseEvent next(const std::shared_ptr<kiv::http::ClientStream>& stream) {
    // Shared: a read that ends after the wait gave up finds its promise.
    auto event = std::make_shared<std::promise<kiv::http::ResponseEvent>>();
    stream->read([event](kiv::http::ResponseEvent read) { event->set_value(std::move(read)); });
    auto future = event->get_future();
    // Generous: a 256 MiB answer crosses the proxy on a loaded machine too.
    if (future.wait_for(std::chrono::seconds(300)) != std::future_status::ready) return {kiv::http::ResponseEvent::Kind::failed, 0, {}, false, {}, "timed out"};
    return future.get();
  }
  static Response read_all(const std::shared_ptr<kiv::http::ClientStream>& stream) {
    Response response;
    for (;;) {
      auto event = next(stream);
      switch (event.kind) {
        case kiv::http::ResponseEvent::Kind::head:
          response.status = event.status;
          response.headers = std::move(event.headers);
          if (event.ended) return response;
          break;
        case kiv::http::ResponseEvent::Kind::data:
          response.body += event.data;
          break;
        case kiv::http::ResponseEvent::Kind::end:
          response.trailers = std::move(event.headers);
          return response;
        case kiv::http::ResponseEvent::Kind::failed:
          response.failure = event.error;
          return response;
      }
    }
  }

  std::shared_ptr<kiv::http::ClientSession> session;

 private:
  kiv::http::Host host_;
};

// A gRPC request of `path` with the extra headers.
inline kiv::http::OutgoingRequest grpc_post(std::string path, kiv::http::Headers extra = {}) {
  kiv::http::Headers headers{{"content-type", "application/grpc"}, {"te", "trailers"}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  return {"POST", std::move(path), std::move(headers)};
}

inline std::string grpc_frame(std::string_view message) {
  std::string frame(5, '\0');
  frame[1] = static_cast<char>((message.size() >> 24) & 0xFF);
  frame[2] = static_cast<char>((message.size() >> 16) & 0xFF);
  frame[3] = static_cast<char>((message.size() >> 8) & 0xFF);
  frame[4] = static_cast<char>(message.size() & 0xFF);
  frame.append(message);
  return frame;
}

}  // namespace kiv::api_server::testing
