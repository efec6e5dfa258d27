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

}  // namespace

// One relay's state, in one object: its completion (run once, from
// whichever side ends it first), the backend's stream once open, and the
// two loops. The exchange holds it only weakly (as its cancel callback), so
// it never keeps the exchange alive through it.
class Relay : public std::enable_shared_from_this<Relay> {
 public:
  Relay(std::shared_ptr<Exchange> exchange, std::shared_ptr<ClientSession> session, OutgoingRequest request,
        std::shared_ptr<ForwardHooks> hooks)
      : exchange_(std::move(exchange)),
        session_(std::move(session)),
        request_(std::move(request)),
        hooks_(std::move(hooks)) {}

  // Once the session is ready (or failed to be).
  void begin(std::optional<std::string> failure) {
    if (!failure && was_cut()) failure = "cancelled";
    if (failure) {
      hooks_->failed(*failure);
      complete(std::move(failure));
      return;
    }
    if (caller_left()) return;
    exchange_->run([self = shared_from_this()] { self->open(); });
  }

  // Runs the relay's completion once.
  void complete(std::optional<std::string> failure) {
    {
      std::lock_guard lock(mutex_);
      if (over_) return;
      over_ = true;
    }
    hooks_->done(failure);
  }
  // Ends the relay from outside: the backend's stream is reset, so its
  // response fails; nothing once the relay is over.
  void cut() {
    std::shared_ptr<ClientStream> stream;
    {
      std::lock_guard lock(mutex_);
      if (over_ || cut_) return;
      cut_ = true;
      stream = attached_;
    }
    if (stream) stream->cancel();
  }
  // The caller left: the backend's stream is cancelled and the relay over.
  void leave() {
    std::shared_ptr<ClientStream> stream;
    {
      std::lock_guard lock(mutex_);
      caller_left_ = true;
      stream = std::move(attached_);
    }
    if (stream) stream->cancel();
    complete(std::nullopt);
  }

 private:
  bool was_cut() {
    std::lock_guard lock(mutex_);
    return cut_;
  }
  bool caller_left() {
    std::lock_guard lock(mutex_);
    return caller_left_;
  }
  // The backend's stream, once open; false when the caller left first.
  // Cancelled at once when the relay was cut first.
  bool attach(const std::shared_ptr<ClientStream>& stream) {
    bool cut = false;
    {
      std::lock_guard lock(mutex_);
      if (caller_left_) return false;
      attached_ = stream;
      cut = cut_;
    }
    if (cut) stream->cancel();
    return true;
  }

  // On the exchange's strand. A body that has already arrived whole (a
  // unary call's, mostly) goes with the stream's opening and the first read
  // of the response: one hop to the backend's strand for all three.
  void open() {
    auto whole = exchange_->take_whole_body();
    auto session = std::move(session_);
    auto stream = session->open(std::move(request_), [self = shared_from_this(), whole = std::move(whole)](
                                                         const std::shared_ptr<ClientStream>& opened) mutable {
      self->stream_ = opened;
      if (whole) self->send(*whole);
      else self->pump_request();
      self->pump_response();
    });
    if (!attach(stream)) stream->cancel();
  }

  // Request body: caller -> backend. A whole body crosses in one hop.
  void pump_request() {
    exchange_->read_body_rest([self = shared_from_this()](std::vector<BodyEvent> events) {
      auto relay = self.get();
      relay->stream_->run([self = std::move(self), events = std::move(events)]() mutable { self->send(events); });
    });
  }

  // On the backend stream's strand.
  void send(std::vector<BodyEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      auto& event = events[i];
      switch (event.kind) {
        case BodyEvent::Kind::data:
          if (i + 1 < events.size()) {
            stream_->write(std::move(event.data), nullptr);  // the end follows
            continue;
          }
          stream_->write(std::move(event.data), [self = shared_from_this()](bool taken) {
            if (taken) self->pump_request();
          });
          return;
        case BodyEvent::Kind::end:
          stream_->finish(std::move(event.trailers));
          return;
        case BodyEvent::Kind::failed:
          stream_->cancel();
          return;
      }
    }
  }

  // Response: backend -> caller. A whole response crosses in one hop.
  void pump_response() {
    stream_->read_rest([self = shared_from_this()](std::vector<ResponseEvent> events) {
      auto relay = self.get();
      relay->exchange_->run([self = std::move(self), events = std::move(events)]() mutable { self->answer(events); });
    });
  }

  // On the exchange's strand.
  void answer(std::vector<ResponseEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      auto& event = events[i];
      switch (event.kind) {
        case ResponseEvent::Kind::head:
          head_sent_ = true;
          exchange_->respond(event.status, std::move(event.headers), event.ended);
          if (event.ended) {
            complete(std::nullopt);
            return;
          }
          continue;
        case ResponseEvent::Kind::data:
          if (i + 1 < events.size()) {
            exchange_->write(std::move(event.data), nullptr);  // the end follows
            continue;
          }
          hooks_->caller_turn(true);
          exchange_->write(std::move(event.data), [self = shared_from_this()](bool taken) {
            self->hooks_->caller_turn(false);
            if (taken) {
              self->pump_response();
              return;
            }
            self->stream_->cancel();
            self->complete(std::nullopt);
          });
          return;
        case ResponseEvent::Kind::end:
          exchange_->finish(std::move(event.headers));
          complete(std::nullopt);
          return;
        case ResponseEvent::Kind::failed:
          if (head_sent_) {
            if (auto trailers = hooks_->late_trailers(event.error)) exchange_->finish(std::move(*trailers));
            else exchange_->reset();
          } else if (!failure_told_ && !caller_left()) {
            failure_told_ = true;
            hooks_->failed(event.error);
          }
          complete(std::move(event.error));
          return;
      }
    }
    pump_response();  // a head that more follows
  }

  std::shared_ptr<Exchange> exchange_;
  std::shared_ptr<ClientSession> session_;  // until the stream opens
  OutgoingRequest request_;                 // likewise
  std::shared_ptr<ForwardHooks> hooks_;
  std::shared_ptr<ClientStream> stream_;    // set on the backend's strand
  bool head_sent_ = false;                  // response loop only
  bool failure_told_ = false;               // likewise

  std::mutex mutex_;
  std::shared_ptr<ClientStream> attached_;  // for cut() and leave()
  bool over_ = false;
  bool caller_left_ = false;
  bool cut_ = false;
};

void ForwardHooks::cut_relay() {
  std::shared_ptr<Relay> relay;
  {
    std::lock_guard lock(mutex_);
    if (!begun_) {
      cut_early_ = true;
      return;
    }
    relay = relay_.lock();
  }
  if (relay) relay->cut();
}

namespace {

// The function form's hooks.
class FunctionHooks final : public ForwardHooks {
 public:
  FunctionHooks(std::function<void(std::string)> on_failure, std::function<void(std::optional<std::string>)> on_done,
                std::function<Headers(const std::string&)> late_trailers, std::function<void(bool)> caller_turn)
      : on_failure_(std::move(on_failure)),
        on_done_(std::move(on_done)),
        late_trailers_(std::move(late_trailers)),
        caller_turn_(std::move(caller_turn)) {}

  void failed(const std::string& failure) override {
    if (on_failure_) on_failure_(failure);
  }
  void done(const std::optional<std::string>& failure) override {
    auto report = std::move(on_done_);
    on_done_ = nullptr;
    if (report) report(failure);
  }
  std::optional<Headers> late_trailers(const std::string& failure) override {
    if (!late_trailers_) return std::nullopt;
    return late_trailers_(failure);
  }
  void caller_turn(bool waiting) override {
    if (caller_turn_) caller_turn_(waiting);
  }

 private:
  std::function<void(std::string)> on_failure_;
  std::function<void(std::optional<std::string>)> on_done_;
  std::function<Headers(const std::string&)> late_trailers_;
  std::function<void(bool)> caller_turn_;
};

}  // namespace

bool hop_by_hop(const Header& field) {
  for (std::string_view name : {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "host"})
    if (equal_ignoring_case(field.name, name)) return true;
  return equal_ignoring_case(field.name, "te") && !equal_ignoring_case(field.value, "trailers");
}

OutgoingRequest outgoing_request(const RequestHead& head, bool (*leave_out)(const Header& field)) {
  OutgoingRequest request;
  request.method = head.method;
  request.path = head.has_query || !head.query.empty() ? head.path + "?" + head.query : head.path;
  request.headers.reserve(head.headers.size());
  for (const auto& field : head.headers)
    if (!hop_by_hop(field) && !(leave_out && leave_out(field))) request.headers.push_back(field);
  return request;
}

OutgoingRequest borrowed_request(std::shared_ptr<const RequestHead> from, bool (*leave_out)(const Header& field)) {
  OutgoingRequest request;
  request.from = std::move(from);
  request.leave_out = leave_out;
  return request;
}

void forward(std::shared_ptr<Exchange> exchange, const std::shared_ptr<ClientSession>& session, OutgoingRequest request,
             std::shared_ptr<ForwardHooks> hooks) {
  exchange->set_body_limit(kNoBodyLimit);
  auto* caller = exchange.get();
  auto relay = std::make_shared<Relay>(std::move(exchange), session, std::move(request), hooks);
  bool cut = false;
  {
    std::lock_guard lock(hooks->mutex_);
    hooks->relay_ = relay;
    hooks->begun_ = true;
    cut = hooks->cut_early_;
  }
  if (cut) relay->cut();
  // A caller that leaves ends the relay and cancels the backend's stream,
  // whether the session is still getting ready or the stream is open.
  caller->on_cancel([weak = std::weak_ptr<Relay>(relay)] {
    if (auto held = weak.lock()) held->leave();
  });
  // A ready session takes the stream from here: a hop to its strand first
  // would only delay the request.
  if (session->ready()) return relay->begin(std::nullopt);
  session->when_ready(kReadyTimeout, [relay](std::optional<std::string> failure) { relay->begin(std::move(failure)); });
}

std::function<void()> forward(std::shared_ptr<Exchange> exchange, const std::shared_ptr<ClientSession>& session,
                              OutgoingRequest request, std::function<void(std::string)> on_failure,
                              std::function<void(std::optional<std::string>)> on_done,
                              std::function<Headers(const std::string&)> late_trailers,
                              std::function<void(bool)> caller_turn) {
  auto hooks = std::make_shared<FunctionHooks>(std::move(on_failure), std::move(on_done), std::move(late_trailers),
                                               std::move(caller_turn));
  std::weak_ptr<ForwardHooks> weak = hooks;
  forward(std::move(exchange), session, std::move(request), std::move(hooks));
  return [weak] {
    if (auto held = weak.lock()) held->cut_relay();
  };
}

}  // namespace kiv::http
