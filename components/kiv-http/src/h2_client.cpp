// HTTP/2 client sessions on nghttp2. Everything here runs on the session's
// strand; callbacks of the callers are posted, so the nghttp2 session is
// never re-entered.

#include <nghttp2/nghttp2.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "asio.hpp"
#include "chunk_queue.hpp"
#include "h2_memory.hpp"
#include "h2_open.hpp"
#include "h2_outgoing.hpp"
#include "h2_writes.hpp"
#include "header_names.hpp"
#include "stream_map.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/http/client.hpp"
#include "kiv/http/loops.hpp"

namespace kiv::http {

using namespace detail;

namespace {

// How long answers are still read after this side could no longer write.
constexpr std::chrono::milliseconds kAnswersReadAfterAFailedWrite{2000};

class H2Client;

using ResponseReader = EventReader<ResponseEvent>;

class H2ClientStream final : public ClientStream, public std::enable_shared_from_this<H2ClientStream> {
 public:
  H2ClientStream(std::weak_ptr<H2Client> session, Strand strand)
      : session_(std::move(session)), strand_(std::move(strand)) {}

  void read(std::function<void(ResponseEvent)> on_event) override;
  void read_rest(std::function<void(std::vector<ResponseEvent>)> on_events) override;
  void run(std::function<void()> work) override;
  void read_with(ResponseReader waiting);
  void write(std::string data, std::function<void(bool)> on_taken) override;
  void finish(Headers request_trailers) override;
  void cancel() override;

  std::weak_ptr<H2Client> session_;
  Strand strand_;
  std::int32_t id = 0;

  // Response side.
  std::size_t header_bytes = 0;
  bool touched = false;  // something arrived for its reader during the read under way
  bool head_complete = false;
  bool head_delivered = false;
  bool head_alone = false;
  int status = 0;
  Headers headers;
  Headers trailers;
  std::string in;  // received, not yet read (not yet consumed)
  bool in_ended = false;
  std::optional<std::string> failure;
  std::optional<std::string> refused;  // why this side reset the stream
  ResponseReader reader;

  // Request side.
  ChunkQueue<OutChunk> out;
  bool finishing = false;
  Headers trailers_out;
  bool deferred = false;
  bool closed = false;
};

class H2Client final : public ClientSession, public H2Writes<H2Client>, public std::enable_shared_from_this<H2Client> {
 public:
  H2Client(Socket socket, ClientSettings settings, std::function<void(std::string)> on_ended)
      : socket_(std::move(socket)),
        settings_(std::move(settings)),
        on_ended_(std::move(on_ended)),
        loop_(socket_.get_executor().get_inner_executor()),
        unsent_timer_(socket_.get_executor()) {}
  ~H2Client() override {
    if (session_) nghttp2_session_del(session_);
  }

  void start();

  void when_ready(std::chrono::milliseconds timeout,
                  std::function<void(std::optional<std::string>)> on_ready) override;
  bool ready() const override { return ready_.load(std::memory_order_acquire); }
  bool on_this_thread() const override { return loop_.running_in_this_thread(); }
  std::shared_ptr<ClientStream> open(OutgoingRequest request) override;
  std::shared_ptr<ClientStream> open(OutgoingRequest request,
                                     std::function<void(const std::shared_ptr<ClientStream>&)> then) override;
  void close() override { close("session closed"); }
  void close(std::string reason) override {
    asio::dispatch(socket_.get_executor(),
                   [self = shared_from_this(), reason = std::move(reason)] { self->fail(reason); });
  }
  void ping(std::function<void(bool)> on_answer) override;
  std::optional<std::string> ended() const override {
    std::lock_guard lock(ended_mutex_);
    return ended_;
  }
  std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> callback) override {
    auto timer = std::make_shared<asio::steady_timer>(socket_.get_executor(), delay);
    timer->async_wait([timer, callback = std::move(callback)](const ErrorCode& error) {
      if (!error) callback();
    });
    return [timer, executor = socket_.get_executor()] {
      asio::dispatch(executor, [timer] { timer->cancel(); });
    };
  }

  // Stream operations, on the strand.
  void read(const std::shared_ptr<H2ClientStream>& stream, ResponseReader on_event) {
    stream->reader = std::move(on_event);
    deliver(stream);
  }
  void write(const std::shared_ptr<H2ClientStream>& stream, std::string data, std::function<void(bool)> on_taken);
  void finish(const std::shared_ptr<H2ClientStream>& stream, Headers trailers);
  void cancel(const std::shared_ptr<H2ClientStream>& stream);
  // Posted on the strand as it is: no std::function around it.
  template <typename F>
  void later(F&& callback) {
    asio::post(socket_.get_executor(), std::forward<F>(callback));
  }

 private:
  friend struct ClientCallbacks;
  friend class H2Writes<H2Client>;

  std::shared_ptr<H2ClientStream> find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
  }
  void submit(const std::shared_ptr<H2ClientStream>& stream, OutgoingRequest request);
  void deliver(const std::shared_ptr<H2ClientStream>& stream);
  // While a read is taken apart, what arrives for a stream is handed over
  // once the read is done: an answer whose head, body and trailers came in
  // one read goes to its reader whole, in one hand-over.
  void arrived(const std::shared_ptr<H2ClientStream>& stream) {
    if (!in_receive_) return deliver(stream);
    if (stream->touched) return;
    stream->touched = true;
    touched_.push_back(stream);
  }
  void deliver_touched() {
    Hold hold(holding_);  // the caller flushes once after
    for (auto& stream : touched_) {
      stream->touched = false;
      deliver(stream);
    }
    touched_.clear();
  }
  bool deliver_rest(const std::shared_ptr<H2ClientStream>& stream);
  void end_stream(const std::shared_ptr<H2ClientStream>& stream, std::optional<std::string> failure);
  void receive(const std::uint8_t* data, std::size_t length);
  void read_more();
  void write_out();
  void fail(const std::string& reason);
  void stop_writing(std::string reason);
  bool awaiting_answers() const {
    return std::any_of(streams_.begin(), streams_.end(), [](const auto& entry) { return !entry.second->in_ended; });
  }
  void check_ready();
  void answered(const std::uint8_t* opaque);
  void resume(const std::shared_ptr<H2ClientStream>& stream) {
    if (stream->deferred && !stream->closed && stream->id > 0) {
      stream->deferred = false;
      nghttp2_session_resume_data(session_, stream->id);
    }
    flush();
  }

  struct Waiter {
    std::function<void(std::optional<std::string>)> on_ready;
    std::shared_ptr<asio::steady_timer> timer;
  };

  Socket socket_;
  ClientSettings settings_;
  std::function<void(std::string)> on_ended_;
  asio::io_context::executor_type loop_;  // the loop the session lives on
  H2Memory memory_;  // the session's, deleted before it
  StreamMap<std::shared_ptr<H2ClientStream>> streams_;
  std::vector<std::shared_ptr<H2ClientStream>> touched_;  // see arrived()
  std::vector<std::shared_ptr<Waiter>> waiters_;
  std::map<std::uint64_t, std::function<void(bool)>> pings_;  // by their opaque data
  std::uint64_t next_ping_ = 0;
  bool peer_settings_ = false;
  bool settings_acked_ = false;
  bool going_away_ = false;
  // Writing failed: the answers the peer sent before may still be read.
  std::optional<std::string> unsent_;
  asio::steady_timer unsent_timer_;
  std::atomic<bool> ready_{false};  // settings exchanged and not yet closed
  mutable std::mutex ended_mutex_;
  std::optional<std::string> ended_;
};

template <typename F>
void on_client(const std::shared_ptr<H2ClientStream>& stream, F&& f) {
  asio::dispatch(stream->strand_, [stream, f = std::forward<F>(f)]() mutable {
    auto session = stream->session_.lock();
    f(session.get());
  });
}

void H2ClientStream::run(std::function<void()> work) {
  on_client(shared_from_this(), [work = std::move(work)](H2Client* session) {
    if (session) session->batched(work);
    else work();
  });
}
void H2ClientStream::read(std::function<void(ResponseEvent)> on_event) { read_with({std::move(on_event), nullptr}); }
void H2ClientStream::read_rest(std::function<void(std::vector<ResponseEvent>)> on_events) {
  read_with({nullptr, std::move(on_events)});
}
void H2ClientStream::read_with(ResponseReader waiting) {
  on_client(shared_from_this(), [self = shared_from_this(), waiting = std::move(waiting)](H2Client* session) mutable {
    if (session) {
      session->read(self, std::move(waiting));
      return;
    }
    ResponseEvent event{ResponseEvent::Kind::failed, 0, {}, false, {}, self->failure.value_or("session closed")};
    asio::post(self->strand_, [waiting = std::move(waiting), event = std::move(event)]() mutable {
      waiting(std::move(event));
    });
  });
}
void H2ClientStream::write(std::string data, std::function<void(bool)> on_taken) {
  on_client(shared_from_this(), [self = shared_from_this(), data = std::move(data),
                                 on_taken = std::move(on_taken)](H2Client* session) mutable {
    if (session) {
      session->write(self, std::move(data), std::move(on_taken));
    } else if (on_taken) {
      asio::post(self->strand_, [on_taken = std::move(on_taken)] { on_taken(false); });
    }
  });
}
void H2ClientStream::finish(Headers request_trailers) {
  on_client(shared_from_this(), [self = shared_from_this(), fields = std::move(request_trailers)](H2Client* session) mutable {
    if (session) session->finish(self, std::move(fields));
  });
}
void H2ClientStream::cancel() {
  on_client(shared_from_this(), [self = shared_from_this()](H2Client* session) {
    if (session) session->cancel(self);
  });
}

std::string reset_text(std::uint32_t code) {
  return std::string("stream reset by the peer: ") + nghttp2_http2_strerror(code);
}

struct ClientCallbacks {
  static H2Client& of(void* user) { return *static_cast<H2Client*>(user); }

  static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
                    const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user) {
    auto& self = of(user);
    auto found = self.streams_.find(frame->hd.stream_id);
    if (found == self.streams_.end()) return 0;
    auto* stream = found->second.get();
    stream->header_bytes += name_length + value_length + 32;
    if (stream->header_bytes > self.settings_.max_header_list) {
      stream->refused = "answer refused: its header list is over " + std::to_string(self.settings_.max_header_list) +
                        " bytes";
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    std::string key(reinterpret_cast<const char*>(name), name_length);
    std::string text(reinterpret_cast<const char*>(value), value_length);
    if (stream->head_complete) {
      if (stream->trailers.empty()) stream->trailers.reserve(4);  // a gRPC status, its message and details
      stream->trailers.push_back({std::move(key), std::move(text)});
    } else if (key == ":status") {
      stream->status = std::atoi(text.c_str());
    } else if (key.empty() || key[0] != ':') {
      if (stream->headers.empty()) stream->headers.reserve(8);
      stream->headers.push_back({std::move(key), std::move(text)});
    }
    return 0;
  }

  static int frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& self = of(user);
    switch (frame->hd.type) {
      case NGHTTP2_SETTINGS:
        if (frame->hd.flags & NGHTTP2_FLAG_ACK) self.settings_acked_ = true;
        else self.peer_settings_ = true;
        self.check_ready();
        return 0;
      case NGHTTP2_GOAWAY:
        self.going_away_ = true;
        return 0;
      case NGHTTP2_PING:
        if (frame->hd.flags & NGHTTP2_FLAG_ACK) self.answered(frame->ping.opaque_data);
        return 0;
      case NGHTTP2_HEADERS:
      case NGHTTP2_DATA:
        break;
      default:
        return 0;
    }
    auto stream = self.find(frame->hd.stream_id);
    if (!stream) return 0;
    bool end = frame->hd.flags & NGHTTP2_FLAG_END_STREAM;
    if (frame->hd.type == NGHTTP2_HEADERS && !stream->head_complete) {
      if (stream->status >= 100 && stream->status < 200) {
        // An informational answer: the final head follows.
        stream->status = 0;
        stream->headers.clear();
        return 0;
      }
      stream->head_complete = true;
      stream->head_alone = end;
    }
    if (end) stream->in_ended = true;
    self.arrived(stream);
    return 0;
  }

  static int data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                        std::size_t length, void* user) {
    auto& self = of(user);
    auto stream = self.find(id);
    if (!stream || stream->failure) {
      nghttp2_session_consume(session, id, length);
      return 0;
    }
    stream->in.append(reinterpret_cast<const char*>(data), length);
    self.arrived(stream);
    return 0;
  }

  static int stream_close(nghttp2_session*, std::int32_t id, std::uint32_t code, void* user) {
    auto& self = of(user);
    auto stream = self.find(id);
    if (!stream) return 0;
    self.streams_.drop(id);
    std::optional<std::string> failure;
    if (!stream->in_ended && !stream->failure)
      failure = stream->refused ? *stream->refused : code == NGHTTP2_NO_ERROR ? "stream closed" : reset_text(code);
    self.end_stream(stream, std::move(failure));
    return 0;
  }

  // A frame of the answer that breaks the rules resets the stream from
  // this side: its failure says so, not that the peer reset it.
  static int invalid_frame(nghttp2_session*, const nghttp2_frame* frame, int error, void* user) {
    auto stream = of(user).find(frame->hd.stream_id);
    if (stream && !stream->refused) stream->refused = std::string("answer refused: ") + nghttp2_strerror(error);
    return 0;
  }

  static int frame_not_send(nghttp2_session*, const nghttp2_frame* frame, int error, void* user) {
    auto& self = of(user);
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    auto stream = self.find(frame->hd.stream_id);
    if (!stream) return 0;
    self.streams_.drop(frame->hd.stream_id);
    self.end_stream(stream, std::string("request not sent: ") + nghttp2_strerror(error));
    return 0;
  }

  static ssize_t read_data(nghttp2_session* session, std::int32_t id, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void* user) {
    auto& self = of(user);
    auto& stream = *static_cast<H2ClientStream*>(source->ptr);
    return detail::read_queued(session, id, buffer, length, flags, stream, self.taken_);
  }
};

void H2Client::start() {
  int rv = open_h2_session(&session_, H2End::client, this, memory_.mem(), [](nghttp2_session_callbacks* callbacks) {
    nghttp2_session_callbacks_set_on_header_callback(callbacks, ClientCallbacks::header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, ClientCallbacks::frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, ClientCallbacks::data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, ClientCallbacks::stream_close);
    nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks, ClientCallbacks::frame_not_send);
    nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(callbacks, ClientCallbacks::invalid_frame);
  });
  if (rv != 0) {
    fail(nghttp2_strerror(rv));
    return;
  }
  submit_h2_settings(session_, {NGHTTP2_SETTINGS_ENABLE_PUSH, 0}, settings_.stream_window, settings_.max_header_list,
                     settings_.connection_window);
  flush();
  read_more();
}

void H2Client::check_ready() {
  if (!peer_settings_ || !settings_acked_) return;
  if (!closed_) ready_.store(true, std::memory_order_release);
  auto waiting = std::move(waiters_);
  waiters_.clear();
  for (auto& waiter : waiting) {
    waiter->timer->cancel();
    if (waiter->on_ready) later([cb = std::move(waiter->on_ready)] { cb(std::nullopt); });
    waiter->on_ready = nullptr;
  }
}

void H2Client::ping(std::function<void(bool)> on_answer) {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this(), on_answer = std::move(on_answer)]() mutable {
    if (self->closed_ || !self->session_) {
      self->later([on_answer = std::move(on_answer)] { on_answer(false); });
      return;
    }
    std::uint64_t id = ++self->next_ping_;
    std::uint8_t opaque[8];
    std::memcpy(opaque, &id, sizeof opaque);
    if (nghttp2_submit_ping(self->session_, NGHTTP2_FLAG_NONE, opaque) != 0) {
      self->later([on_answer = std::move(on_answer)] { on_answer(false); });
      return;
    }
    self->pings_.emplace(id, std::move(on_answer));
    self->flush();
  });
}

void H2Client::answered(const std::uint8_t* opaque) {
  std::uint64_t id = 0;
  std::memcpy(&id, opaque, sizeof id);
  auto found = pings_.find(id);
  if (found == pings_.end()) return;
  later([cb = std::move(found->second)] { cb(true); });
  pings_.erase(found);
}

void H2Client::when_ready(std::chrono::milliseconds timeout, std::function<void(std::optional<std::string>)> on_ready) {
  // Ready and open: one hop to the strand.
  if (ready_.load(std::memory_order_acquire)) {
    later([on_ready = std::move(on_ready)] { on_ready(std::nullopt); });
    return;
  }
  asio::dispatch(socket_.get_executor(), [self = shared_from_this(), timeout, on_ready = std::move(on_ready)]() mutable {
    if (self->closed_) {
      auto reason = self->ended().value_or("session closed");
      self->later([on_ready = std::move(on_ready), reason] { on_ready(reason); });
      return;
    }
    if (self->peer_settings_ && self->settings_acked_) {
      self->later([on_ready = std::move(on_ready)] { on_ready(std::nullopt); });
      return;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->on_ready = std::move(on_ready);
    waiter->timer = std::make_shared<asio::steady_timer>(self->socket_.get_executor(), timeout);
    waiter->timer->async_wait([waiter](const ErrorCode& error) {
      if (error || !waiter->on_ready) return;
      auto cb = std::move(waiter->on_ready);
      waiter->on_ready = nullptr;
      cb("timed out waiting for the HTTP/2 settings");
    });
    self->waiters_.push_back(std::move(waiter));
  });
}

std::shared_ptr<ClientStream> H2Client::open(OutgoingRequest request) {
  auto stream = std::make_shared<H2ClientStream>(weak_from_this(), socket_.get_executor());
  asio::dispatch(socket_.get_executor(), [self = shared_from_this(), stream, request = std::move(request)]() mutable {
    self->submit(stream, std::move(request));
  });
  return stream;
}

std::shared_ptr<ClientStream> H2Client::open(OutgoingRequest request,
                                             std::function<void(const std::shared_ptr<ClientStream>&)> then) {
  auto stream = std::make_shared<H2ClientStream>(weak_from_this(), socket_.get_executor());
  hand_over(socket_.get_executor(),
            [self = shared_from_this(), stream, request = std::move(request), then = std::move(then)]() mutable {
              self->batched([&] {
                self->submit(stream, std::move(request));
                std::shared_ptr<ClientStream> opened = stream;
                then(opened);
              });
            });
  return stream;
}

void H2Client::submit(const std::shared_ptr<H2ClientStream>& stream, OutgoingRequest request) {
  if (closed_ || going_away_ || unsent_) {
    end_stream(stream, closed_ ? ended().value_or("session closed") : unsent_ ? *unsent_ : "connection going away");
    return;
  }
  static constexpr char kMethod[] = ":method", kScheme[] = ":scheme", kHttp[] = "http", kAuthority[] = ":authority",
                        kPath[] = ":path", kRoot[] = "/";
  auto field = [](const char* name, std::size_t name_length, const std::string_view value) {
    return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name)),
                      reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name_length, value.size(),
                      NGHTTP2_NV_FLAG_NONE};
  };
  std::string path_with_query;       // a borrowed head's, when it has a query
  const Headers& headers = request.from ? request.from->headers : request.headers;
  std::string_view method = request.method, path = request.path;
  if (request.from) {
    const auto& head = *request.from;
    method = head.method;
    path = head.path;
    if (head.has_query || !head.query.empty()) path = path_with_query = head.path + "?" + head.query;
  }
  NameValues nva(headers.size() + 4);
  nva.push_back(field(kMethod, sizeof kMethod - 1, method));
  nva.push_back(field(kScheme, sizeof kScheme - 1, kHttp));
  nva.push_back(field(kAuthority, sizeof kAuthority - 1, settings_.authority));
  nva.push_back(field(kPath, sizeof kPath - 1, path.empty() ? std::string_view(kRoot) : path));
  for (const auto& header : headers) {
    if (request.from && (hop_by_hop(header) || (request.leave_out && request.leave_out(header)))) continue;
    nva.push_back(name_value(header));  // nghttp2 copies the name in lower case
  }
  nghttp2_data_provider provider{};
  provider.source.ptr = stream.get();
  provider.read_callback = ClientCallbacks::read_data;
  std::int32_t id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), &provider, stream.get());
  if (id < 0) {
    end_stream(stream, std::string("request not sent: ") + nghttp2_strerror(id));
    return;
  }
  stream->id = id;
  streams_.put(id, stream);
  flush();
}

void H2Client::deliver(const std::shared_ptr<H2ClientStream>& stream) {
  if (!stream->reader) return;
  if (stream->reader.rest && deliver_rest(stream)) return;
  ResponseEvent event;
  if (stream->head_complete && !stream->head_delivered) {
    stream->head_delivered = true;
    event.kind = ResponseEvent::Kind::head;
    event.status = stream->status;
    event.headers = std::move(stream->headers);
    event.ended = stream->head_alone;
  } else if (stream->head_delivered && !stream->in.empty()) {
    event.kind = ResponseEvent::Kind::data;
    event.data = std::move(stream->in);
    stream->in.clear();
    if (session_) nghttp2_session_consume(session_, stream->id, event.data.size());
  } else if (stream->head_delivered && stream->in_ended && !stream->head_alone) {
    event.kind = ResponseEvent::Kind::end;
    event.headers = std::move(stream->trailers);
    stream->head_alone = true;  // delivered once
  } else if (stream->failure && !stream->in_ended) {
    event.kind = ResponseEvent::Kind::failed;
    event.error = *stream->failure;
  } else {
    return;
  }
  later([cb = std::move(stream->reader), event = std::move(event)]() mutable { cb(std::move(event)); });
  stream->reader = {};
  if (!in_receive_) flush();  // the window update
}

// The whole response is here: what is left of its head, body and end goes
// in one hand-over. False when it is not whole yet.
bool H2Client::deliver_rest(const std::shared_ptr<H2ClientStream>& stream) {
  if (!stream->head_complete || !stream->in_ended || (stream->head_delivered && stream->head_alone)) return false;
  std::vector<ResponseEvent> events;
  events.reserve(3);
  if (!stream->head_delivered) {
    stream->head_delivered = true;
    ResponseEvent head;
    head.kind = ResponseEvent::Kind::head;
    head.status = stream->status;
    head.headers = std::move(stream->headers);
    head.ended = stream->head_alone;
    events.push_back(std::move(head));
  }
  if (!stream->head_alone) {
    if (!stream->in.empty()) {
      ResponseEvent data;
      data.kind = ResponseEvent::Kind::data;
      data.data = std::move(stream->in);
      stream->in.clear();
      if (session_) nghttp2_session_consume(session_, stream->id, data.data.size());
      events.push_back(std::move(data));
    }
    ResponseEvent end;
    end.kind = ResponseEvent::Kind::end;
    end.headers = std::move(stream->trailers);
    events.push_back(std::move(end));
    stream->head_alone = true;  // delivered once
  }
  later([cb = std::move(stream->reader.rest), events = std::move(events)]() mutable { cb(std::move(events)); });
  stream->reader = {};
  if (!in_receive_) flush();  // the window update
  return true;
}

void H2Client::end_stream(const std::shared_ptr<H2ClientStream>& stream, std::optional<std::string> failure) {
  stream->closed = true;
  for (auto& chunk : stream->out)
    if (chunk.on_taken) later([cb = std::move(chunk.on_taken)] { cb(false); });
  stream->out.clear();
  if (failure && !stream->in_ended && !stream->failure) {
    stream->failure = std::move(failure);
    if (!stream->in.empty() && session_) nghttp2_session_consume_connection(session_, stream->in.size());
    stream->in.clear();
  }
  arrived(stream);
}

void H2Client::write(const std::shared_ptr<H2ClientStream>& stream, std::string data, std::function<void(bool)> on_taken) {
  bool open = !stream->closed && !stream->finishing && !closed_;
  if (queue_body(*stream, open, std::move(data), std::move(on_taken))) resume(stream);
}

void H2Client::finish(const std::shared_ptr<H2ClientStream>& stream, Headers trailers) {
  if (stream->closed || stream->finishing || closed_) return;
  stream->finishing = true;
  for (auto& field : trailers) lower_in_place(field.name);
  stream->trailers_out = std::move(trailers);
  resume(stream);
}

void H2Client::cancel(const std::shared_ptr<H2ClientStream>& stream) {
  if (stream->closed || closed_ || stream->id <= 0) return;
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_CANCEL);
  // The reader learns at once; the close callback comes once the reset is out.
  end_stream(stream, "cancelled");
  flush();
}

void H2Client::receive(const std::uint8_t* data, std::size_t length) {
  ssize_t rv = take_in(data, length);
  deliver_touched();
  if (rv < 0) {
    std::string reason = std::string("HTTP/2 protocol error: ") + nghttp2_strerror(static_cast<int>(rv));
    write_out();
    fail(reason);
    return;
  }
  flush();
}

void H2Client::read_more() {
  if (closed_) return;
  socket_.async_read_some(asio::buffer(read_buffer_), [self = shared_from_this()](const ErrorCode& error,
                                                                                  std::size_t length) {
    if (self->closed_) return;
    if (error == asio::error::eof) {
      self->fail(self->unsent_.value_or("connection closed"));
      return;
    }
    if (error) {
      self->fail(self->unsent_.value_or(kiv::base::os_error_text(error.value())));
      return;
    }
    self->receive(self->read_buffer_.data(), length);
    if (!self->closed_) self->read_more();
  });
}

void H2Client::write_out() {
  if (!may_write()) return;
  if (unsent_) {
    if (!awaiting_answers()) fail(*unsent_);
    return;
  }
  if (int rv = gather(); rv < 0) {
    fail(std::string("HTTP/2 protocol error: ") + nghttp2_strerror(rv));
    return;
  }
  if (write_buffer_.empty()) {
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_))
      fail(going_away_ ? "connection closed by the peer (GOAWAY)" : "connection closed");
    return;
  }
  writing_ = true;
  asio::async_write(socket_, asio::buffer(write_buffer_), [self = shared_from_this()](const ErrorCode& error, std::size_t) {
    self->writing_ = false;
    if (self->closed_) return;
    if (error) {
      self->stop_writing(kiv::base::os_error_text(error.value()));
      return;
    }
    self->write_out();
  });
}

// The peer may have answered and closed before reading what this side
// sent last: its answers are read on until it closes, for a moment at most.
void H2Client::stop_writing(std::string reason) {
  if (closed_ || unsent_) return;
  unsent_ = std::move(reason);
  ready_.store(false, std::memory_order_release);
  if (!awaiting_answers()) {
    fail(*unsent_);
    return;
  }
  unsent_timer_.expires_after(kAnswersReadAfterAFailedWrite);
  unsent_timer_.async_wait([weak = weak_from_this()](const ErrorCode& cancelled) {
    if (cancelled) return;
    if (auto self = weak.lock(); self && self->unsent_) self->fail(*self->unsent_);
  });
}

void H2Client::fail(const std::string& reason) {
  if (closed_) return;
  closed_ = true;
  ready_.store(false, std::memory_order_release);
  unsent_timer_.cancel();
  {
    std::lock_guard lock(ended_mutex_);
    ended_ = reason;
  }
  ErrorCode ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  auto open = std::move(streams_);
  streams_.clear();
  for (auto& [id, stream] : open) {
    if (stream->in_ended) {
      // Complete already: what it received stays readable.
      stream->closed = true;
      continue;
    }
    end_stream(stream, reason);
  }
  auto waiting = std::move(waiters_);
  waiters_.clear();
  for (auto& waiter : waiting) {
    waiter->timer->cancel();
    if (waiter->on_ready) later([cb = std::move(waiter->on_ready), reason] { cb(reason); });
    waiter->on_ready = nullptr;
  }
  for (auto& [id, on_answer] : pings_) later([cb = std::move(on_answer)] { cb(false); });
  pings_.clear();
  if (on_ended_) later([cb = std::move(on_ended_), reason] { cb(reason); });
  on_ended_ = nullptr;
}

}  // namespace

std::shared_ptr<ClientSession> ClientSession::start(boost::asio::io_context& io, kiv::base::UniqueFd socket,
                                                    ClientSettings settings, std::function<void(std::string)> on_ended) {
  Strand strand = asio::make_strand(client_loop(io));
  Socket adopted(strand);
  int family = AF_UNIX;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) family = address.ss_family;
  ErrorCode error;
  adopted.assign(asio::generic::stream_protocol(family, SOCK_STREAM), socket.get(), error);
  auto client = std::make_shared<H2Client>(std::move(adopted), std::move(settings), std::move(on_ended));
  if (error) {
    asio::dispatch(strand, [client, text = kiv::base::os_error_text(error.value())] { client->close(); });
    return client;
  }
  socket.release();
  asio::dispatch(strand, [client] { client->start(); });
  return client;
}

}  // namespace kiv::http
