// Relaying a server-side request to a client stream without decoding: two
// loops, each taking the next piece only once the other side took the last,
// so neither direction buffers more than one chunk beyond the windows.

#include <atomic>
#include <mutex>

#include "header_names.hpp"
#include "kiv/http/client.hpp"

namespace kiv::http {

using detail::equal_ignoring_case;

namespace {

constexpr auto kReadyTimeout = std::chrono::seconds(30);

// Runs the relay's completion once, from whichever side ends it first, and
// cancels the backend's stream when the caller leaves. It never holds the
// exchange: the exchange holds it as its cancel callback.
class Completion {
 public:
  explicit Completion(std::function<void(std::optional<std::string>)> on_done) : on_done_(std::move(on_done)) {}
  void operator()(std::optional<std::string> failure) {
    std::function<void(std::optional<std::string>)> report;
    {
      std::lock_guard lock(mutex_);
      report = std::move(on_done_);
      on_done_ = nullptr;
    }
    if (report) report(std::move(failure));
  }
  // The backend's stream, once open; false when the caller left first.
  // Cancelled at once when the relay was cut first.
  bool attach(const std::shared_ptr<ClientStream>& stream) {
    bool cut = false;
    {
      std::lock_guard lock(mutex_);
      if (caller_left_) return false;
      stream_ = stream;
      cut = cut_;
    }
    if (cut) stream->cancel();
    return true;
  }
  // Ends the relay from outside: the backend's stream is reset, so its
  // response fails; nothing once the relay is over.
  void cut() {
    std::shared_ptr<ClientStream> stream;
    {
      std::lock_guard lock(mutex_);
      if (!on_done_ || cut_) return;
      cut_ = true;
      stream = stream_;
    }
    if (stream) stream->cancel();
  }
  bool was_cut() {
    std::lock_guard lock(mutex_);
    return cut_;
  }
  bool caller_left() {
    std::lock_guard lock(mutex_);
    return caller_left_;
  }
  void leave() {
    std::shared_ptr<ClientStream> stream;
    {
      std::lock_guard lock(mutex_);
      caller_left_ = true;
      stream = std::move(stream_);
    }
    if (stream) stream->cancel();
    (*this)(std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::function<void(std::optional<std::string>)> on_done_;
  std::shared_ptr<ClientStream> stream_;
  bool caller_left_ = false;
  bool cut_ = false;
};

struct Relay : std::enable_shared_from_this<Relay> {
  std::shared_ptr<Exchange> exchange;
  std::shared_ptr<ClientStream> stream;
  std::function<void(std::string)> on_failure;
  std::function<Headers(const std::string&)> late_trailers;
  std::function<void(bool)> caller_turn;
  std::shared_ptr<Completion> done;
  bool head_sent = false;  // response loop only

  // The first step of the request body: one that has already arrived whole
  // (a unary call's, mostly) goes to the backend's strand right behind the
  // stream's opening, so both cross in one hop.
  void start_request() {
    exchange->run([self = shared_from_this()] {
      auto whole = self->exchange->take_whole_body();
      if (!whole) return self->pump_request();
      self->stream->run([self, events = std::move(*whole)]() mutable { self->send(events); });
    });
  }

  // Request body: caller -> backend. A whole body crosses in one hop.
  void pump_request() {
    exchange->read_body_rest([self = shared_from_this()](std::vector<BodyEvent> events) {
      auto relay = self.get();
      relay->stream->run([self = std::move(self), events = std::move(events)]() mutable { self->send(events); });
    });
  }

  // On the backend stream's strand.
  void send(std::vector<BodyEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      auto& event = events[i];
      switch (event.kind) {
        case BodyEvent::Kind::data:
          if (i + 1 < events.size()) {
            stream->write(std::move(event.data), nullptr);  // the end follows
            continue;
          }
          stream->write(std::move(event.data), [self = shared_from_this()](bool taken) {
            if (taken) self->pump_request();
          });
          return;
        case BodyEvent::Kind::end:
          stream->finish(std::move(event.trailers));
          return;
        case BodyEvent::Kind::failed:
          stream->cancel();
          return;
      }
    }
  }

  // Response: backend -> caller. A whole response crosses in one hop.
  void pump_response() {
    stream->read_rest([self = shared_from_this()](std::vector<ResponseEvent> events) {
      auto relay = self.get();
      relay->exchange->run([self = std::move(self), events = std::move(events)]() mutable { self->answer(events); });
    });
  }

  // On the exchange's strand.
  void answer(std::vector<ResponseEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      auto& event = events[i];
      switch (event.kind) {
        case ResponseEvent::Kind::head:
          head_sent = true;
          exchange->respond(event.status, std::move(event.headers), event.ended);
          if (event.ended) {
            (*done)(std::nullopt);
            return;
          }
          continue;
        case ResponseEvent::Kind::data:
          if (i + 1 < events.size()) {
            exchange->write(std::move(event.data), nullptr);  // the end follows
            continue;
          }
          if (caller_turn) caller_turn(true);
          exchange->write(std::move(event.data), [self = shared_from_this()](bool taken) {
            if (self->caller_turn) self->caller_turn(false);
            if (taken) {
              self->pump_response();
              return;
            }
            self->stream->cancel();
            (*self->done)(std::nullopt);
          });
          return;
        case ResponseEvent::Kind::end:
          exchange->finish(std::move(event.headers));
          (*done)(std::nullopt);
          return;
        case ResponseEvent::Kind::failed:
          if (head_sent && late_trailers) {
            exchange->finish(late_trailers(event.error));
          } else if (head_sent) {
            exchange->reset();
          } else if (on_failure) {
            auto report = std::move(on_failure);
            on_failure = nullptr;
            report(event.error);
          }
          (*done)(std::move(event.error));
          return;
      }
    }
    pump_response();  // a head that more follows
  }
};

bool hop_by_hop(const Header& field) {
  for (std::string_view name : {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "host"})
    if (equal_ignoring_case(field.name, name)) return true;
  return equal_ignoring_case(field.name, "te") && !equal_ignoring_case(field.value, "trailers");
}

}  // namespace

OutgoingRequest outgoing_request(const RequestHead& head, bool (*leave_out)(const Header& field)) {
  OutgoingRequest request;
  request.method = head.method;
  request.path = head.has_query || !head.query.empty() ? head.path + "?" + head.query : head.path;
  request.headers.reserve(head.headers.size());
  for (const auto& field : head.headers)
    if (!hop_by_hop(field) && !(leave_out && leave_out(field))) request.headers.push_back(field);
  return request;
}

std::function<void()> forward(std::shared_ptr<Exchange> exchange, const std::shared_ptr<ClientSession>& session,
                              OutgoingRequest request, std::function<void(std::string)> on_failure,
                              std::function<void(std::optional<std::string>)> on_done,
                              std::function<Headers(const std::string&)> late_trailers,
                              std::function<void(bool)> caller_turn) {
  exchange->set_body_limit(kNoBodyLimit);
  auto done = std::make_shared<Completion>(std::move(on_done));
  // A caller that leaves ends the relay and cancels the backend's stream,
  // whether the session is still getting ready or the stream is open.
  exchange->on_cancel([done] { done->leave(); });
  std::function<void()> cut = [weak = std::weak_ptr<Completion>(done)] {
    if (auto relay = weak.lock()) relay->cut();
  };
  auto begin = [exchange = std::move(exchange), session, request = std::move(request), on_failure = std::move(on_failure),
                late_trailers = std::move(late_trailers), caller_turn = std::move(caller_turn),
                done](std::optional<std::string> failure) mutable {
    if (!failure && done->was_cut()) failure = "cancelled";
    if (failure) {
      if (on_failure) on_failure(*failure);
      (*done)(std::move(failure));
      return;
    }
    if (done->caller_left()) return;
    auto stream = session->open(std::move(request));
    if (!done->attach(stream)) {
      stream->cancel();
      return;
    }
    auto relay = std::make_shared<Relay>();
    relay->exchange = std::move(exchange);
    relay->stream = std::move(stream);
    relay->on_failure = std::move(on_failure);
    relay->late_trailers = std::move(late_trailers);
    relay->caller_turn = std::move(caller_turn);
    relay->done = std::move(done);
    relay->start_request();
    relay->pump_response();
  };
  // A ready session takes the stream from here: a hop to its strand first
  // would only delay the request.
  if (session->ready()) {
    begin(std::nullopt);
    return cut;
  }
  session->when_ready(kReadyTimeout, std::move(begin));
  return cut;
}

}  // namespace kiv::http
