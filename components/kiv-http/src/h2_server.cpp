// HTTP/2 server sessions on nghttp2. Everything here runs on the
// connection's strand; nghttp2's callbacks never call route or handler code
// directly (their callbacks are posted), so the session is never re-entered.

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "chunk_queue.hpp"
#include "connection.hpp"
#include "connection_budget.hpp"
#include "kiv/http/connection_token.hpp"
#include "kiv/http/out_of_memory.hpp"
#include "h2_memory.hpp"
#include "h2_open.hpp"
#include "h2_outgoing.hpp"
#include "h2_writes.hpp"
#include "header_names.hpp"
#include "stream_map.hpp"

namespace kiv::http::detail {

namespace {

class H2Session;

using BodyReader = EventReader<BodyEvent>;

class H2Stream final : public Exchange, public std::enable_shared_from_this<H2Stream> {
 public:
  H2Stream(std::weak_ptr<H2Session> session, Strand strand, std::int32_t id)
      : session_(std::move(session)), strand_(std::move(strand)), id_(id) {}

  void set_body_limit(std::size_t limit) override;
  void read_body(std::function<void(BodyEvent)> on_event) override;
  void read_body_rest(std::function<void(std::vector<BodyEvent>)> on_events) override;
  void run(std::function<void()> work) override;
  std::optional<std::vector<BodyEvent>> take_whole_body() override;
  void respond(int status, Headers headers, bool end) override;
  void write(std::string data, std::function<void(bool)> on_taken) override;
  void finish(Headers trailers) override;
  void reset() override;
  void on_cancel(std::function<void()> callback) override;
  bool response_begun() const override { return respond_called_.load(std::memory_order_relaxed); }

  RequestHead& head_for_session() { return head_; }
  void read_with(BodyReader waiting);

  std::weak_ptr<H2Session> session_;
  Strand strand_;
  std::int32_t id_;
  std::atomic<bool> respond_called_{false};

  // Request side.
  std::size_t header_bytes = 0;
  bool head_done = false;
  ChunkQueue<std::string> in;
  std::size_t in_bytes = 0;  // buffered, not yet consumed
  std::size_t received = 0;
  std::atomic<std::size_t> limit{kDefaultBodyLimit};  // set from any thread
  bool over_limit = false;
  bool over_budget = false;  // the peers' budgets hold all they may: the rest is dropped
  // The decoded header list and the body bytes buffered here; a chunk
  // handed to the route takes its share along.
  BudgetHold charged;
  bool starved = false;  // a field of its head found no memory
  bool in_ended = false;
  bool taken_whole = false;  // take_whole_body gave the body and its end
  Headers trailers_in;
  BodyReader reader;

  // Response side.
  bool responded = false;
  bool body_open = false;
  bool finishing = false;
  bool deferred = false;
  bool end_sent = false;
  // A complete answer given while the request body still arrives waits
  // until the body ends or the client has been quiet for a moment: some
  // clients (curl) lose an answer that comes before their upload is done.
  // What arrives meanwhile is dropped.
  std::optional<std::pair<int, Headers>> held;
  std::unique_ptr<asio::steady_timer> quiet;
  std::unique_ptr<asio::steady_timer> body_timer;  // armed while a read waits for the client
  Headers trailers_out;
  ChunkQueue<OutChunk> out;
  BudgetHold out_held;  // what `out` holds

  bool closed = false;
  bool cancelled = false;
  std::function<void()> cancel_callback;
};

class H2Session final : public Connection, public H2Writes<H2Session>, public std::enable_shared_from_this<H2Session> {
 public:
  H2Session(Socket socket, ConnectionContext context)
      : socket_(std::move(socket)),
        context_(std::move(context)),
        token_(std::make_shared<const ConnectionToken>(ConnectionToken{context_.slot, context_.slot})),
        idle_timer_(socket_.get_executor()) {}
  ~H2Session() override {
    if (session_) nghttp2_session_del(session_);
  }

  void start(std::string first_bytes);
  // A start that found no memory: `refusal` goes out, the connection closes.
  void refuse_start(std::string_view refusal) noexcept {
    refuse_without_memory(socket_, refusal);
    try {
      close();
    } catch (...) {
    }
  }
  void drain() override {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->go_away(); });
  }
  void abort() override {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  // Stream operations, on the strand.
  void read_body(const std::shared_ptr<H2Stream>& stream, BodyReader on_event);
  std::optional<std::vector<BodyEvent>> take_whole_body(const std::shared_ptr<H2Stream>& stream);
  void respond(const std::shared_ptr<H2Stream>& stream, int status, Headers headers, bool end);
  void write(const std::shared_ptr<H2Stream>& stream, std::string data, std::function<void(bool)> on_taken);
  void finish(const std::shared_ptr<H2Stream>& stream, Headers trailers);
  void reset(const std::shared_ptr<H2Stream>& stream, std::uint32_t code);
  // Refuses a stream whose step found no memory (ENHANCE_YOUR_CALM), else
  // closes the connection.
  void refuse(const std::shared_ptr<H2Stream>& stream) noexcept;
  // Posted on the strand as it is: no std::function around it.
  template <typename F>
  void later(F&& callback) {
    asio::post(socket_.get_executor(), std::forward<F>(callback));
  }
  void hold_quietly(const std::shared_ptr<H2Stream>& stream);
  void watch_body(const std::shared_ptr<H2Stream>& stream);
  // Whether some stream's request is whole and its answer not yet ended,
  // and whether any stream is open.
  void update_owing() {
    bool owing = std::any_of(streams_.begin(), streams_.end(),
                             [](const auto& entry) { return entry.second->in_ended && !entry.second->end_sent; });
    set_owing(context_, owing);
    set_busy(context_, !streams_.empty());
  }
  void release_held(const std::shared_ptr<H2Stream>& stream);
  // With nothing left to write: whether an answer owed waits for the peer
  // to open its window. Streams are looked at when the peer allows none
  // from their start, else at most every 250 ms (a window a peer let run
  // out).
  void note_stalled(bool idle) {
    bool stalled = false;
    if (idle) {
      auto now = std::chrono::steady_clock::now();
      bool closed_window = nghttp2_session_get_remote_window_size(session_) <= 0 ||
                           nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE) == 0;
      if (!closed_window && !stalled_ && now - stalled_checked_ < std::chrono::milliseconds(250)) return;
      stalled_checked_ = now;
      stalled = std::any_of(streams_.begin(), streams_.end(), [this](const auto& entry) {
        const auto& stream = *entry.second;
        return stream.in_ended && !stream.end_sent &&
               (nghttp2_session_get_stream_remote_window_size(session_, stream.id_) <= 0 ||
                nghttp2_session_get_remote_window_size(session_) <= 0);
      });
    }
    if (stalled == stalled_) return;
    stalled_ = stalled;
    set_stalled(context_, stalled);
  }

 private:
  void submit_response(const std::shared_ptr<H2Stream>& stream, int status, Headers headers, bool end);
  friend struct Callbacks;
  friend class H2Writes<H2Session>;

  std::shared_ptr<H2Stream> find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
  }
  void deliver(const std::shared_ptr<H2Stream>& stream);
  void deliver_rest(const std::shared_ptr<H2Stream>& stream);
  std::vector<BodyEvent> take_rest(const std::shared_ptr<H2Stream>& stream);
  void receive(const std::uint8_t* data, std::size_t length);
  void read_more();
  void write_out();
  void close();
  void close_after_peer_reads();
  // GOAWAY: the streams open now finish, then the connection closes.
  void go_away() {
    if (closed_ || goaway_sent_) return;
    goaway_sent_ = true;
    idle_timer_.cancel();
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
    flush();
  }
  // Armed whenever no stream is open: until the first stream, for the
  // progress time; later, for the listener's idle time if it sets one.
  void watch_idle() {
    auto idle = context_.settings.http2_idle_timeout;
    if (highest_stream_ == 0) idle = std::min(idle.value_or(context_.settings.progress_timeout),
                                              context_.settings.progress_timeout);
    if (!idle || closed_ || goaway_sent_ || lingering_ || !streams_.empty()) return;
    idle_timer_.expires_after(*idle);
    idle_timer_.async_wait([weak = weak_from_this()](const ErrorCode& error) {
      if (error) return;
      if (auto self = weak.lock(); self && self->streams_.empty() && !self->lingering_) {
        closing(self->context_, self->highest_stream_ == 0 ? "no request in time" : "idle");
        self->go_away();
      }
    });
  }
  void resume(const std::shared_ptr<H2Stream>& stream) {
    if (stream->deferred && !stream->closed) {
      stream->deferred = false;
      nghttp2_session_resume_data(session_, stream->id_);
    }
    flush();
  }

  // Streams reset here while the client still sent, the latest
  // kResetStreamsKept of them.
  void remember_reset(std::int32_t id) {
    if (!reset_streams_.insert(id).second) return;
    reset_order_.push_back(id);
    if (reset_order_.size() > kResetStreamsKept) {
      reset_streams_.erase(reset_order_.front());
      reset_order_.pop_front();
    }
  }
  static constexpr std::size_t kResetStreamsKept = 4096;

  // The connection's budget follows its caller; one that authenticated
  // gets the listener's full stream and header list limits.
  void refresh_budget() {
    if (!budget_.refresh(context_) || closed_) return;
    const auto& settings = context_.settings;
    nghttp2_settings_entry entries[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, budget_.max_streams(settings)},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(budget_.max_header_list(settings))},
    };
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, entries, std::size(entries));
    flush();
  }
  // What a stream's request and answer hold is charged to the budget of
  // the caller at the time.
  static void release(H2Stream& stream) {
    stream.charged.clear();
    stream.out_held.clear();
  }

  Socket socket_;
  ConnectionContext context_;
  ConnectionBudget budget_{context_};
  std::shared_ptr<const ConnectionToken> token_;  // every stream's, shared
  asio::steady_timer idle_timer_;
  std::int32_t highest_stream_ = 0;
  std::set<std::int32_t> reset_streams_;
  std::deque<std::int32_t> reset_order_;
  H2Memory memory_;  // the session's, deleted before it
  StreamMap<std::shared_ptr<H2Stream>> streams_;
  std::vector<std::shared_ptr<H2Stream>> to_start_;
  bool stalled_ = false;
  std::chrono::steady_clock::time_point stalled_checked_;
  bool goaway_sent_ = false;
  bool lingering_ = false;  // all sent: dropping what the peer still sends until it closes
  bool broken_ = false;     // ended for a fault of the peer's: nothing more is read from it
};

// The stream operations hop to the strand, then to the session if it is still there.
template <typename F>
void on_session(const std::shared_ptr<H2Stream>& stream, F&& f) {
  asio::dispatch(stream->strand_, [stream, f = std::forward<F>(f)]() mutable {
    auto session = stream->session_.lock();
    if (!session) return;
    try {
      f(*session);
    } catch (const std::bad_alloc&) {
      session->refuse(stream);
    }
  });
}

void H2Stream::run(std::function<void()> work) {
  hand_over(strand_, [self = shared_from_this(), work = std::move(work)] {
    if (auto session = self->session_.lock()) session->batched(work);
    else work();
  });
}
void H2Stream::set_body_limit(std::size_t new_limit) { limit.store(new_limit, std::memory_order_relaxed); }
void H2Stream::read_body(std::function<void(BodyEvent)> on_event) { read_with({std::move(on_event), nullptr}); }
void H2Stream::read_body_rest(std::function<void(std::vector<BodyEvent>)> on_events) {
  read_with({nullptr, std::move(on_events)});
}
void H2Stream::read_with(BodyReader waiting) {
  auto self = shared_from_this();
  asio::dispatch(strand_, [self, waiting = std::move(waiting)]() mutable {
    auto session = self->session_.lock();
    if (!session) {
      asio::post(self->strand_, [waiting = std::move(waiting)]() mutable {
        waiting({BodyEvent::Kind::failed, {}, {}, "connection closed"});
      });
      return;
    }
    session->read_body(self, std::move(waiting));
  });
}
std::optional<std::vector<BodyEvent>> H2Stream::take_whole_body() {
  auto session = session_.lock();
  if (!session) return std::nullopt;
  return session->take_whole_body(shared_from_this());
}
void H2Stream::respond(int status, Headers headers, bool end) {
  respond_called_.store(true, std::memory_order_relaxed);
  on_session(shared_from_this(), [self = shared_from_this(), status, headers = std::move(headers), end](
                                     H2Session& session) mutable { session.respond(self, status, std::move(headers), end); });
}
void H2Stream::write(std::string data, std::function<void(bool)> on_taken) {
  auto self = shared_from_this();
  asio::dispatch(strand_, [self, data = std::move(data), on_taken = std::move(on_taken)]() mutable {
    auto session = self->session_.lock();
    if (!session) {
      if (on_taken) asio::post(self->strand_, [on_taken = std::move(on_taken)] { on_taken(false); });
      return;
    }
    session->write(self, std::move(data), std::move(on_taken));
  });
}
void H2Stream::finish(Headers trailers) {
  on_session(shared_from_this(), [self = shared_from_this(), trailers = std::move(trailers)](H2Session& session) mutable {
    session.finish(self, std::move(trailers));
  });
}
void H2Stream::reset() {
  on_session(shared_from_this(),
             [self = shared_from_this()](H2Session& session) { session.reset(self, NGHTTP2_INTERNAL_ERROR); });
}
void H2Stream::on_cancel(std::function<void()> callback) {
  asio::dispatch(strand_, [self = shared_from_this(), callback = std::move(callback)]() mutable {
    if (self->cancelled) {
      asio::post(self->strand_, std::move(callback));
      return;
    }
    self->cancel_callback = std::move(callback);
  });
}

std::size_t field_size(std::size_t name, std::size_t value) { return name + value + 32; }

struct Callbacks {
  static H2Session& of(void* user) { return *static_cast<H2Session*>(user); }

  // nghttp2 is C: nothing may be thrown through it. A stream whose step
  // found no memory is refused with ENHANCE_YOUR_CALM (which gRPC clients
  // read as RESOURCE_EXHAUSTED), else reset by nghttp2; a step of the
  // connection's own that found none ends the session.
  template <typename Step>
  static int guarded(nghttp2_session* session, std::int32_t id, Step&& step) noexcept {
    try {
      return step();
    } catch (...) {
      if (id <= 0) return NGHTTP2_ERR_CALLBACK_FAILURE;
      if (nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_ENHANCE_YOUR_CALM) == 0) return 0;
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
  }

  static int begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    return guarded(session, frame->hd.stream_id, [&] { return begin_headers_step(frame, user); });
  }
  static int begin_headers_step(const nghttp2_frame* frame, void* user) {
    auto& self = of(user);
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto stream = std::make_shared<H2Stream>(self.weak_from_this(), self.socket_.get_executor(), frame->hd.stream_id);
    auto& head = stream->head_for_session();
    head.protocol = Protocol::http2;
    head.peer = self.context_.peer;
    head.headers.reserve(16);  // a gRPC call's fields, mostly
    stream->extensions().insert_shared(self.token_);
    stream->charged = BudgetHold(self.budget_.budget());
    self.streams_.put(frame->hd.stream_id, std::move(stream));
    self.update_owing();
    self.idle_timer_.cancel();
    return 0;
  }

  // A request on a stream id below one already used opens nothing: a
  // connection error (nghttp2 would drop it silently). Only a stream this
  // side reset while the client still sent may get a late HEADERS (its
  // trailers).
  static int begin_frame(nghttp2_session* session, const nghttp2_frame_hd* hd, void* user) {
    return guarded(session, 0, [&] { return begin_frame_step(session, hd, user); });
  }
  static int begin_frame_step(nghttp2_session* session, const nghttp2_frame_hd* hd, void* user) {
    auto& self = of(user);
    if (hd->type != NGHTTP2_HEADERS || hd->stream_id % 2 == 0) return 0;
    if (hd->stream_id > self.highest_stream_) {
      self.highest_stream_ = hd->stream_id;
      return 0;
    }
    if (nghttp2_session_find_stream(session, hd->stream_id) || self.reset_streams_.count(hd->stream_id)) return 0;
    nghttp2_session_terminate_session(session, NGHTTP2_PROTOCOL_ERROR);
    return 0;
  }

  // A field that finds no memory starves its stream: the rest of its head
  // is skipped, and the request is answered as out of memory.
  static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t name_length,
                    const std::uint8_t* value, std::size_t value_length, std::uint8_t, void* user) {
    auto& self = of(user);
    auto found = self.streams_.find(frame->hd.stream_id);
    if (found == self.streams_.end()) return 0;
    auto* stream = found->second.get();
    std::size_t size = field_size(name_length, value_length);
    stream->header_bytes += size;
    if (stream->header_bytes > self.budget_.max_header_list(self.context_.settings) || !stream->charged.take(size))
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    if (stream->starved) return 0;
    try {
      take_header(*stream, name, name_length, value, value_length);
    } catch (...) {
      stream->starved = true;
    }
    return 0;
  }
  static void take_header(H2Stream& target, const std::uint8_t* name, std::size_t name_length, const std::uint8_t* value,
                          std::size_t value_length) {
    auto* stream = &target;
    std::string_view key(reinterpret_cast<const char*>(name), name_length);
    std::string text(reinterpret_cast<const char*>(value), value_length);
    if (stream->head_done) {
      stream->trailers_in.push_back({std::string(key), std::move(text)});
      return;
    }
    auto& head = stream->head_for_session();
    if (key == ":method") {
      head.method = std::move(text);
    } else if (key == ":path") {
      auto query = text.find('?');
      head.path = text.substr(0, query);
      if (query != std::string::npos) {
        head.query = text.substr(query + 1);
        head.has_query = true;
      }
      if (head.path.empty()) head.path = "/";
    } else if (key == ":authority") {
      head.authority = std::move(text);
    } else if (!key.empty() && key[0] == ':') {
      // :scheme, :protocol
    } else {
      if (key == "host" && head.authority.empty()) head.authority = text;
      head.headers.push_back({std::string(key), std::move(text)});
    }
  }

  static int frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    return guarded(session, frame->hd.stream_id, [&] { return frame_recv_step(frame, user); });
  }
  static int frame_recv_step(const nghttp2_frame* frame, void* user) {
    auto& self = of(user);
    if (frame->hd.type == NGHTTP2_GOAWAY) closing(self.context_, "closed by the peer");
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    auto stream = self.find(frame->hd.stream_id);
    if (!stream) return 0;
    if (frame->hd.type == NGHTTP2_HEADERS && !stream->head_done) {
      stream->head_done = true;
      self.to_start_.push_back(stream);
    }
    if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
      stream->in_ended = true;
      self.update_owing();
      if (stream->held) self.later([session = self.shared_from_this(), stream] { session->release_held(stream); });
      self.deliver(stream);
    }
    return 0;
  }

  static int data_chunk(nghttp2_session* session, std::uint8_t flags, std::int32_t id, const std::uint8_t* data,
                        std::size_t length, void* user) {
    return guarded(session, id, [&] { return data_chunk_step(session, flags, id, data, length, user); });
  }
  static int data_chunk_step(nghttp2_session* session, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                             std::size_t length, void* user) {
    auto& self = of(user);
    auto stream = self.find(id);
    if (stream && stream->held) {
      nghttp2_session_consume(session, id, length);
      self.hold_quietly(stream);
      return 0;
    }
    if (stream && stream->end_sent) {
      // Answered, and the client still sends: the rest is read and dropped
      // (the window reopens at once, so nothing is held). No reset: a client
      // still uploading may drop an answer that a RST_STREAM follows
      // before it has read the answer (curl does).
      nghttp2_session_consume(session, id, length);
      return 0;
    }
    if (!stream || stream->over_limit || stream->over_budget) {
      nghttp2_session_consume_connection(session, length);
      if (stream) nghttp2_session_consume_stream(session, id, length);
      return 0;
    }
    stream->received += length;
    if (stream->received > stream->limit.load(std::memory_order_relaxed)) {
      stream->over_limit = true;
      nghttp2_session_consume(session, id, length);
      self.deliver(stream);
      return 0;
    }
    stream->charged.move_to(self.budget_.budget());
    if (!stream->charged.take(length)) {
      stream->over_budget = true;
      nghttp2_session_consume(session, id, length);
      self.deliver(stream);
      return 0;
    }
    stream->in.emplace_back(reinterpret_cast<const char*>(data), length);
    stream->in_bytes += length;
    self.deliver(stream);
    return 0;
  }

  static int stream_close(nghttp2_session* session, std::int32_t id, std::uint32_t code, void* user) {
    return guarded(session, 0, [&] { return stream_close_step(session, id, code, user); });
  }
  static int stream_close_step(nghttp2_session* session, std::int32_t id, std::uint32_t, void* user) {
    auto& self = of(user);
    auto stream = self.find(id);
    if (!stream) return 0;
    self.streams_.drop(id);
    self.watch_idle();
    self.update_owing();
    stream->closed = true;
    if (stream->body_timer) stream->body_timer->cancel();
    if (stream->in_bytes) nghttp2_session_consume_connection(session, stream->in_bytes);
    stream->in.clear();
    stream->in_bytes = 0;
    H2Session::release(*stream);
    for (auto& chunk : stream->out)
      if (chunk.on_taken) self.later([cb = std::move(chunk.on_taken)] { cb(false); });
    stream->out.clear();
    if (!stream->end_sent) {
      stream->cancelled = true;
      if (stream->cancel_callback) self.later(std::move(stream->cancel_callback));
      stream->cancel_callback = nullptr;
    }
    if (stream->reader && !stream->in_ended) {
      self.later([cb = std::move(stream->reader)]() mutable { cb({BodyEvent::Kind::failed, {}, {}, "cancelled"}); });
      stream->reader = {};
    }
    return 0;
  }

  static int frame_send(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    return guarded(session, 0, [&] { return frame_send_step(session, frame, user); });
  }
  static int frame_send_step(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    auto& self = of(user);
    if (frame->hd.type == NGHTTP2_GOAWAY && frame->goaway.error_code != NGHTTP2_NO_ERROR) {
      self.broken_ = true;
      return 0;
    }
    if (frame->hd.type == NGHTTP2_RST_STREAM) {
      if (nghttp2_session_get_stream_remote_close(session, frame->hd.stream_id) != 1)
        self.remember_reset(frame->hd.stream_id);
      return 0;
    }
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
      return 0;
    auto stream = self.find(frame->hd.stream_id);
    if (!stream) return 0;
    stream->end_sent = true;
    self.update_owing();
    // Answered before the request body ended: what is buffered goes, and
    // what still comes is dropped as it arrives.
    if (!stream->in_ended && stream->in_bytes) {
      nghttp2_session_consume(session, frame->hd.stream_id, stream->in_bytes);
      stream->charged.give(stream->in_bytes);
      stream->in.clear();
      stream->in_bytes = 0;
    }
    return 0;
  }

  static ssize_t read_data(nghttp2_session* session, std::int32_t id, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void* user) {
    auto& self = of(user);
    auto& stream = *static_cast<H2Stream*>(source->ptr);
    try {
      ssize_t copied = detail::read_queued(session, id, buffer, length, flags, stream, self.taken_);
      if (copied > 0) stream.out_held.give(static_cast<std::size_t>(copied));
      return copied;
    } catch (...) {
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
  }
};

void H2Session::start(std::string first_bytes) {
  auto set_callbacks = [](nghttp2_session_callbacks* callbacks) {
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Callbacks::begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, Callbacks::header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Callbacks::frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Callbacks::data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Callbacks::stream_close);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, Callbacks::frame_send);
    nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, Callbacks::begin_frame);
  };
  // A field value with blanks at either end (a Runner route class as the
  // caller wrote it) reaches the route, which trims what it reads; pseudo
  // headers stay strictly checked.
  auto set_options = [](nghttp2_option* options) {
    nghttp2_option_set_no_rfc9113_leading_and_trailing_ws_validation(options, 1);
  };
  if (open_h2_session(&session_, H2End::server, this, memory_.mem(), set_callbacks, set_options) != 0) {
    close();
    return;
  }
  const auto& settings = context_.settings;
  submit_h2_settings(session_, {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, budget_.max_streams(settings)},
                     settings.stream_window, budget_.max_header_list(settings), settings.connection_window);
  register_connection(context_, shared_from_this());
  watch_idle();
  receive(reinterpret_cast<const std::uint8_t*>(first_bytes.data()), first_bytes.size());
  if (!closed_) read_more();
}

void H2Session::receive(const std::uint8_t* data, std::size_t length) {
  ssize_t rv = take_in(data, length);
  if (rv < 0) {
    // nghttp2 queued GOAWAY for a protocol error: send it, then close.
    closing(context_, std::string("HTTP/2 protocol error: ") + nghttp2_strerror(static_cast<int>(rv)));
    broken_ = true;
    write_out();
    if (!writing_) close_after_peer_reads();
    return;
  }
  // Streams reset in the same read never reach the route.
  auto starting = std::move(to_start_);
  to_start_.clear();
  for (auto& stream : starting) {
    if (stream->closed) continue;
    // A head cut short is answered in its protocol when its content type
    // came, else refused (ENHANCE_YOUR_CALM).
    if (!stream->starved) answering_exhaustion(*stream, [&] { context_.route(stream); });
    else if (find_header(stream->head().headers, "content-type")) answer_out_of_memory(*stream);
    else refuse(stream);
  }
  refresh_budget();
  flush();
}

void H2Session::read_more() {
  if (closed_) return;
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [self = shared_from_this()](const ErrorCode& error, std::size_t length) {
                            if (self->closed_) return;
                            if (error) {
                              closing(self->context_, error == asio::error::eof ? "closed by the peer" : error.message());
                              self->close();
                              return;
                            }
                            if (self->lingering_) {
                              self->read_more();
                              return;
                            }
                            touch(self->context_);
                            try {
                              self->receive(self->read_buffer_.data(), length);
                              if (!self->closed_) self->read_more();
                            } catch (const std::bad_alloc&) {
                              // What was read is taken; only what follows it is lost.
                              self->close();
                            }
                          });
}

void H2Session::write_out() {
  if (!may_write()) return;
  if (gather() < 0) {
    close();
    return;
  }
  note_stalled(write_buffer_.empty());
  if (write_buffer_.empty()) {
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) close_after_peer_reads();
    return;
  }
  writing_ = true;
  set_writing(context_, true);
  asio::async_write(socket_, asio::buffer(write_buffer_), [self = shared_from_this()](const ErrorCode& error, std::size_t) {
    self->writing_ = false;
    set_writing(self->context_, false);
    touch(self->context_);
    if (error) {
      closing(self->context_, error.message());
      self->close();
      return;
    }
    self->write_out();
  });
}

// Closing a socket with bytes of the peer's still unread resets the
// connection, and the peer may then lose the answers it has not read yet:
// the writing side ends now, and the socket closes when the peer closes
// its own or after a moment. A peer at fault gets no such wait.
void H2Session::close_after_peer_reads() {
  if (closed_ || lingering_) return;
  if (broken_) {
    close();
    return;
  }
  lingering_ = true;
  ErrorCode error;
  socket_.shutdown(asio::socket_base::shutdown_send, error);
  if (error) {
    close();
    return;
  }
  idle_timer_.cancel();
  idle_timer_.expires_after(kLingerAfterLastAnswer);
  idle_timer_.async_wait([weak = weak_from_this()](const ErrorCode& cancelled) {
    if (cancelled) return;
    if (auto self = weak.lock()) self->close();
  });
}

void H2Session::close() {
  if (closed_) return;
  closed_ = true;
  idle_timer_.cancel();
  ErrorCode ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  auto open = std::move(streams_);
  streams_.clear();
  for (auto& [id, stream] : open) {
    stream->closed = true;
    release(*stream);
    for (auto& chunk : stream->out)
      if (chunk.on_taken) later([cb = std::move(chunk.on_taken)] { cb(false); });
    stream->out.clear();
    if (!stream->end_sent) {
      stream->cancelled = true;
      if (stream->cancel_callback) later(std::move(stream->cancel_callback));
      stream->cancel_callback = nullptr;
    }
    if (stream->reader) {
      later([cb = std::move(stream->reader)]() mutable { cb({BodyEvent::Kind::failed, {}, {}, "connection closed"}); });
      stream->reader = {};
    }
  }
}

void H2Session::deliver(const std::shared_ptr<H2Stream>& stream) {
  if (!stream->reader) return;
  if (stream->reader.rest && stream->in_ended && !stream->over_limit && !stream->over_budget) {
    deliver_rest(stream);
    return;
  }
  BodyEvent event;
  if (stream->over_limit) {
    event = {BodyEvent::Kind::failed, {}, {}, "length limit exceeded"};
  } else if (stream->over_budget) {
    event = {BodyEvent::Kind::failed, {}, {}, std::string(kOverBudget)};
  } else if (!stream->in.empty()) {
    event.data = std::move(stream->in.front());
    stream->in.pop_front();
    stream->in_bytes -= event.data.size();
    event.hold = stream->charged.split(event.data.size());
    if (!stream->closed) nghttp2_session_consume(session_, stream->id_, event.data.size());
    else nghttp2_session_consume_connection(session_, event.data.size());
  } else if (stream->in_ended) {
    event = {BodyEvent::Kind::end, {}, stream->trailers_in, {}};
  } else if (stream->closed) {
    event = {BodyEvent::Kind::failed, {}, {}, "cancelled"};
  } else {
    return;
  }
  later([cb = std::move(stream->reader), event = std::move(event)]() mutable { cb(std::move(event)); });
  stream->reader = {};
  if (stream->body_timer) stream->body_timer->cancel();
  if (!in_receive_) flush();  // the window update
}

// The whole body is here: its chunks and its end go in one hand-over.
void H2Session::deliver_rest(const std::shared_ptr<H2Stream>& stream) {
  later([cb = std::move(stream->reader.rest), events = take_rest(stream)]() mutable { cb(std::move(events)); });
  stream->reader = {};
  if (stream->body_timer) stream->body_timer->cancel();
  if (!in_receive_) flush();  // the window update
}

std::vector<BodyEvent> H2Session::take_rest(const std::shared_ptr<H2Stream>& stream) {
  std::vector<BodyEvent> events;
  events.reserve(stream->in.size() + 1);
  for (auto& chunk : stream->in) {
    auto hold = stream->charged.split(chunk.size());
    events.push_back({BodyEvent::Kind::data, std::move(chunk), {}, {}, std::move(hold)});
  }
  if (stream->in_bytes) {
    if (!stream->closed) nghttp2_session_consume(session_, stream->id_, stream->in_bytes);
    else nghttp2_session_consume_connection(session_, stream->in_bytes);
  }
  stream->in.clear();
  stream->in_bytes = 0;
  events.push_back({BodyEvent::Kind::end, {}, stream->trailers_in, {}});
  return events;
}

std::optional<std::vector<BodyEvent>> H2Session::take_whole_body(const std::shared_ptr<H2Stream>& stream) {
  if (stream->reader || !stream->in_ended || stream->over_limit || stream->over_budget || stream->taken_whole)
    return std::nullopt;
  stream->taken_whole = true;
  auto events = take_rest(stream);
  if (!in_receive_) flush();  // the window update
  return events;
}

void H2Session::read_body(const std::shared_ptr<H2Stream>& stream, BodyReader on_event) {
  refresh_budget();
  stream->reader = std::move(on_event);
  deliver(stream);
  if (stream->reader) watch_body(stream);
}

// A client that sends nothing more of a body a read waits for has its
// stream reset.
void H2Session::watch_body(const std::shared_ptr<H2Stream>& stream) {
  if (!stream->body_timer) stream->body_timer = std::make_unique<asio::steady_timer>(socket_.get_executor());
  stream->body_timer->expires_after(context_.settings.progress_timeout);
  stream->body_timer->async_wait([weak = weak_from_this(), stream](const ErrorCode& error) {
    if (error || !stream->reader) return;
    auto session = weak.lock();
    if (!session || stream->closed || session->closed_) return;
    session->later([cb = std::move(stream->reader)]() mutable { cb({BodyEvent::Kind::failed, {}, {}, "timed out"}); });
    stream->reader = {};
    session->reset(stream, NGHTTP2_CANCEL);
  });
}

void H2Session::hold_quietly(const std::shared_ptr<H2Stream>& stream) {
  if (!stream->quiet) stream->quiet = std::make_unique<asio::steady_timer>(socket_.get_executor());
  stream->quiet->expires_after(std::chrono::milliseconds(100));
  stream->quiet->async_wait([weak = weak_from_this(), stream](const ErrorCode& error) {
    if (error) return;
    if (auto session = weak.lock()) session->release_held(stream);
  });
}

void H2Session::release_held(const std::shared_ptr<H2Stream>& stream) {
  if (!stream->held || stream->closed || closed_) return;
  auto held = std::move(*stream->held);
  stream->held.reset();
  if (stream->quiet) stream->quiet->cancel();
  submit_response(stream, held.first, std::move(held.second), true);
}

void H2Session::respond(const std::shared_ptr<H2Stream>& stream, int status, Headers headers, bool end) {
  if (stream->closed || stream->responded || closed_) return;
  stream->responded = true;
  if (end && !stream->in_ended) {
    // Buffered body is not wanted any more.
    if (stream->in_bytes) {
      nghttp2_session_consume(session_, stream->id_, stream->in_bytes);
      stream->charged.give(stream->in_bytes);
      stream->in.clear();
      stream->in_bytes = 0;
    }
    stream->held.emplace(status, std::move(headers));
    hold_quietly(stream);
    flush();
    return;
  }
  submit_response(stream, status, std::move(headers), end);
}

void H2Session::submit_response(const std::shared_ptr<H2Stream>& stream, int status, Headers headers, bool end) {
  std::string status_text = std::to_string(status);
  NameValues nva(headers.size() + 1);
  Header status_field{":status", status_text};
  nva.push_back(name_value(status_field));
  for (auto& field : headers) {
    lower_in_place(field.name);
    nva.push_back(name_value(field));
  }
  if (end) {
    nghttp2_submit_response(session_, stream->id_, nva.data(), nva.size(), nullptr);
  } else {
    stream->body_open = true;
    nghttp2_data_provider provider{};
    provider.source.ptr = stream.get();
    provider.read_callback = Callbacks::read_data;
    nghttp2_submit_response(session_, stream->id_, nva.data(), nva.size(), &provider);
  }
  flush();
}

void H2Session::write(const std::shared_ptr<H2Stream>& stream, std::string data, std::function<void(bool)> on_taken) {
  bool open = !stream->closed && stream->body_open && !stream->finishing && !closed_;
  std::size_t size = data.size();
  if (!queue_body(*stream, open, std::move(data), std::move(on_taken))) return;
  stream->out_held.move_to(budget_.budget());
  stream->out_held.charge(size);
  resume(stream);
}

void H2Session::finish(const std::shared_ptr<H2Stream>& stream, Headers trailers) {
  if (stream->closed || closed_) return;
  if (!stream->responded) respond(stream, 200, {}, false);
  if (!stream->body_open || stream->finishing) return;
  stream->finishing = true;
  for (auto& field : trailers) lower_in_place(field.name);
  stream->trailers_out = std::move(trailers);
  resume(stream);
}

void H2Session::refuse(const std::shared_ptr<H2Stream>& stream) noexcept {
  if (stream->closed || closed_) return;
  if (nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id_, NGHTTP2_ENHANCE_YOUR_CALM) != 0) {
    close();
    return;
  }
  try {
    flush();
  } catch (...) {
    close();
  }
}

void H2Session::reset(const std::shared_ptr<H2Stream>& stream, std::uint32_t code) {
  if (stream->closed || closed_) return;
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id_, code);
  flush();
}

}  // namespace

void start_http2_server(Socket socket, ConnectionContext context, std::string first_bytes) {
  std::shared_ptr<H2Session> session;
  try {
    session = std::make_shared<H2Session>(std::move(socket), std::move(context));
    session->start(std::move(first_bytes));
  } catch (const std::bad_alloc&) {
    // An empty SETTINGS, then GOAWAY ENHANCE_YOUR_CALM saying why.
    static constexpr char kRefusal[] =
        "\x00\x00\x00\x04\x00\x00\x00\x00\x00"
        "\x00\x00\x35\x07\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x0b"
        "the server ran out of memory serving the call";
    constexpr std::string_view refusal(kRefusal, sizeof kRefusal - 1);
    if (session) session->refuse_start(refusal);
    else refuse_without_memory(socket, refusal);
  }
}

}  // namespace kiv::http::detail
