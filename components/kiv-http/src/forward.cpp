// Relaying a server-side request to a client stream without decoding: two
// loops, each taking the next piece only once the other side took the last,
// so neither direction buffers more than one chunk beyond the windows.

#include <atomic>

#include "header_names.hpp"
#include "kiv/http/client.hpp"

namespace kiv::http {

using detail::equal_ignoring_case;

namespace {

constexpr auto kReadyTimeout = std::chrono::seconds(30);

struct Relay : std::enable_shared_from_this<Relay> {
  std::shared_ptr<Exchange> exchange;
  std::shared_ptr<ClientStream> stream;
  std::function<void(std::string)> on_failure;
  bool head_sent = false;  // response loop only

  // Request body: caller -> backend.
  void pump_request() {
    exchange->read_body([self = shared_from_this()](BodyEvent event) {
      switch (event.kind) {
        case BodyEvent::Kind::data:
          self->stream->write(std::move(event.data), [self](bool taken) {
            if (taken) self->pump_request();
          });
          return;
        case BodyEvent::Kind::end:
          self->stream->finish(std::move(event.trailers));
          return;
        case BodyEvent::Kind::failed:
          self->stream->cancel();
          return;
      }
    });
  }

  // Response: backend -> caller.
  void pump_response() {
    stream->read([self = shared_from_this()](ResponseEvent event) {
      switch (event.kind) {
        case ResponseEvent::Kind::head:
          self->head_sent = true;
          self->exchange->respond(event.status, std::move(event.headers), event.ended);
          if (!event.ended) self->pump_response();
          return;
        case ResponseEvent::Kind::data:
          self->exchange->write(std::move(event.data), [self](bool taken) {
            if (taken) self->pump_response();
            else self->stream->cancel();
          });
          return;
        case ResponseEvent::Kind::end:
          self->exchange->finish(std::move(event.headers));
          return;
        case ResponseEvent::Kind::failed:
          if (self->head_sent) {
            self->exchange->reset();
          } else if (self->on_failure) {
            auto report = std::move(self->on_failure);
            self->on_failure = nullptr;
            report(std::move(event.error));
          }
          return;
      }
    });
  }
};

bool hop_by_hop(const Header& field) {
  for (std::string_view name : {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "host"})
    if (equal_ignoring_case(field.name, name)) return true;
  return equal_ignoring_case(field.name, "te") && !equal_ignoring_case(field.value, "trailers");
}

}  // namespace

OutgoingRequest outgoing_request(const RequestHead& head) {
  OutgoingRequest request;
  request.method = head.method;
  request.path = head.query.empty() ? head.path : head.path + "?" + head.query;
  for (const auto& field : head.headers)
    if (!hop_by_hop(field)) request.headers.push_back(field);
  return request;
}

void forward(std::shared_ptr<Exchange> exchange, const std::shared_ptr<ClientSession>& session, OutgoingRequest request,
             std::function<void(std::string)> on_failure) {
  exchange->set_body_limit(kNoBodyLimit);
  session->when_ready(kReadyTimeout, [exchange = std::move(exchange), session, request = std::move(request),
                                      on_failure = std::move(on_failure)](std::optional<std::string> failure) mutable {
    if (failure) {
      if (on_failure) on_failure(std::move(*failure));
      return;
    }
    auto relay = std::make_shared<Relay>();
    relay->exchange = std::move(exchange);
    relay->stream = session->open(std::move(request));
    relay->on_failure = std::move(on_failure);
    // A caller that leaves cancels the backend's stream.
    relay->exchange->on_cancel([stream = relay->stream] { stream->cancel(); });
    relay->pump_request();
    relay->pump_response();
  });
}

}  // namespace kiv::http
