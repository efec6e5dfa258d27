#include "websocket_session.hpp"

#include <sys/socket.h>

#include <boost/beast/websocket.hpp>
#include <deque>
#include <utility>

#include "kiv/http/byte_budget.hpp"

namespace kiv::http::detail {

namespace {

namespace beast = boost::beast;
namespace ws = boost::beast::websocket;

using Clock = std::chrono::steady_clock;

// Read at most this much of a message at once: what arrives is charged to
// the listener's budget as it comes.
constexpr std::size_t kReadChunk = 64 * 1024;
// The payload of the pings sent to a quiet client; their pongs are not
// reported.
constexpr std::string_view kKeepAlive = "keep-alive";
// Control frames that arrive between two reads are kept for the next ones,
// this many at most (a control frame is at most 125 bytes).
constexpr std::size_t kHeldControlFrames = 16;

class WsSession final : public WebSocket, public Connection, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Socket socket, ConnectionContext context)
      : stream_(std::move(socket)),
        context_(std::move(context)),
        strand_(stream_.get_executor()),
        quiet_timer_(strand_) {}
  ~WsSession() override { release(); }

  void accept(boost::beast::http::request<boost::beast::http::buffer_body> request, Headers extra) {
    register_connection(context_, shared_from_this());
    message_limit_ = context_.settings.websocket_message_limit;
    stream_.read_message_max(message_limit_);
    // The handshake, and a close whose answer never comes, are bounded.
    ws::stream_base::timeout bounds{};
    bounds.handshake_timeout = context_.settings.progress_timeout;
    bounds.idle_timeout = ws::stream_base::none();
    bounds.keep_alive_pings = false;
    stream_.set_option(bounds);
    stream_.control_callback([weak = weak_from_this()](ws::frame_type kind, beast::string_view payload) {
      if (auto self = weak.lock()) self->on_control(kind, std::string(payload));
    });
    stream_.set_option(ws::stream_base::decorator([extra = std::move(extra)](ws::response_type& response) {
      response.erase(boost::beast::http::field::server);
      for (const auto& field : extra) response.set(field.name, field.value);
    }));
    request_ = std::move(request);
    stream_.async_accept(request_, [self = shared_from_this()](const ErrorCode& error) {
      if (error) {
        self->fail();
        return;
      }
      self->open_ = true;
      self->start_read();
      self->pump();
    });
  }

  void read(std::function<void(Message)> on_message) override {
    asio::dispatch(strand_, [self = shared_from_this(), on_message = std::move(on_message)]() mutable {
      if (!self->ready_.empty()) {  // arrived while nobody read
        asio::post(self->strand_, [on_message = std::move(on_message), message = std::move(self->ready_.front())]() mutable {
          on_message(std::move(message));
        });
        self->ready_.pop_front();
        return;
      }
      if (self->ended_) {
        asio::post(self->strand_, [on_message = std::move(on_message)] { on_message({Message::Kind::closed, {}, {}}); });
        return;
      }
      self->reader_ = std::move(on_message);
      self->waiting_since_ = Clock::now();
      self->watch_quiet();
      self->start_read();
    });
  }

  void set_message_limit(std::size_t limit) override {
    asio::dispatch(strand_, [self = shared_from_this(), limit] {
      self->message_limit_ = limit;
      self->stream_.read_message_max(limit);
    });
  }

  void send(std::string data, bool binary, std::function<void(bool)> on_sent) override {
    asio::dispatch(strand_, [self = shared_from_this(), data = std::move(data), binary,
                             on_sent = std::move(on_sent)]() mutable {
      if (self->ended_hard_) {
        if (on_sent) asio::post(self->strand_, [on_sent = std::move(on_sent)] { on_sent(false); });
        return;
      }
      // Counted against what incoming messages may buffer.
      self->context_.websocket_budget->charge(data.size());
      std::size_t size = data.size();
      self->queue_.push_back({Outgoing::Kind::data, std::move(data), binary, {}, std::move(on_sent), size});
      self->pump();
    });
  }

  void close(std::optional<std::uint16_t> code) override {
    asio::dispatch(strand_, [self = shared_from_this(), code] { self->queue_close(code); });
  }

  void drain() override { close(std::nullopt); }
  void abort() override {
    asio::dispatch(strand_, [self = shared_from_this()] { self->fail(); });
  }

 private:
  struct Outgoing {
    enum class Kind { data, ping, close };
    Kind kind = Kind::data;
    std::string data;
    bool binary = true;
    std::optional<std::uint16_t> code;
    std::function<void(bool)> on_sent;
    std::size_t charged = 0;  // of the listener's budget
  };

  void queue_close(std::optional<std::uint16_t> code) {
    if (close_queued_ || ended_hard_) return;
    close_queued_ = true;
    queue_.push_back({Outgoing::Kind::close, {}, false, code, {}});
    pump();
  }

  // Runs inside the pending read, on the strand.
  void on_control(ws::frame_type kind, std::string payload) {
    heard();
    if (kind == ws::frame_type::close) return;
    if (kind == ws::frame_type::pong && payload == kKeepAlive) return;
    Message message{kind == ws::frame_type::ping ? Message::Kind::ping : Message::Kind::pong, std::move(payload), {}};
    if (!reader_) {
      // The read goes on between two reads: what it meets waits for the next one.
      if (ready_.size() < kHeldControlFrames) ready_.push_back(std::move(message));
      return;
    }
    auto reader = std::move(reader_);
    reader_ = nullptr;
    asio::post(strand_, [reader = std::move(reader), message = std::move(message)]() mutable { reader(std::move(message)); });
  }

  void heard() {
    last_heard_ = Clock::now();
    pinged_ = false;
    touch(context_);
  }

  // While a read waits: a client quiet for half the progress time gets a
  // ping, one quiet for all of it is closed.
  void watch_quiet() {
    if (watching_ || ended_) return;
    watching_ = true;
    auto limit = context_.settings.progress_timeout;
    auto since = std::max(last_heard_, waiting_since_);
    quiet_timer_.expires_at(since + (pinged_ ? limit : limit / 2));
    quiet_timer_.async_wait([self = shared_from_this()](const ErrorCode& error) {
      self->watching_ = false;
      if (error || !self->reader_ || self->ended_) return;
      auto most = self->context_.settings.progress_timeout;
      auto quiet = Clock::now() - std::max(self->last_heard_, self->waiting_since_);
      if (quiet >= most) {
        self->fail();
        return;
      }
      if (quiet >= most / 2 && !self->pinged_) {
        self->pinged_ = true;
        self->queue_.push_back({Outgoing::Kind::ping, std::string(kKeepAlive), false, {}, {}});
        self->pump();
      }
      self->watch_quiet();
    });
  }

  void start_read() {
    if (!open_ || reading_ || !reader_ || ended_) return;
    reading_ = true;
    stream_.async_read_some(chunk_, kReadChunk, [self = shared_from_this()](const ErrorCode& error, std::size_t) {
      try {
        self->on_read(error);
      } catch (const std::bad_alloc&) {
        self->starved();
      }
    });
  }

  void on_read(const ErrorCode& error) {
    reading_ = false;
    if (ended_hard_) return;
    if (error) {
      read_failed(error);
      return;
    }
    heard();
    std::size_t got = chunk_.size();
    if (!make_room(got)) {
      // The WebSockets sharing the budget buffer all they may: this message is refused.
      chunk_.consume(got);
      refuse_message();
      return;
    }
    auto piece = chunk_.data();
    partial_.append(static_cast<const char*>(piece.data()), piece.size());
    chunk_.consume(got);
    if (!stream_.is_message_done()) {
      start_read();  // without a reader (a control frame was reported) it goes on at the next read
      return;
    }
    Message message;
    message.kind = stream_.got_text() ? Message::Kind::text : Message::Kind::binary;
    message.data = std::move(partial_);
    partial_ = std::string();
    // Its frames' lengths said how much came: nothing charged ahead is left.
    const std::size_t unused = std::exchange(charged_ahead_, 0);
    give_back(unused);
    message.hold = hold_of(std::exchange(partial_charge_, 0) - unused);
    deliver(std::move(message));
  }

  // A message that found no memory is refused like one past the budget,
  // closing with 1011; without memory even for that, the connection closes.
  void starved() noexcept {
    try {
      refuse_message("message refused: the server ran out of memory",
                     static_cast<std::uint16_t>(ws::close_code::internal_error));
    } catch (...) {
      try {
        fail();
      } catch (...) {
      }
    }
  }

  // Charges the budget for `more` bytes of the message being read; false
  // when it cannot give them. Once a frame's header has said how long it
  // is, its rest is charged with its first bytes, all or nothing: a frame
  // that does not fit is refused before the client sends it, and one that
  // does is never refused halfway for what other connections read since.
  // Its buffer is reserved at once too, so that a message is not copied as
  // it grows (the pages are the system's only once they are written).
  bool make_room(std::size_t more) {
    const std::size_t covered = std::min(more, charged_ahead_);
    std::size_t ahead = 0;
    std::size_t rest = 0;
    if (!stream_.is_message_done()) {
      // Past one read's worth, the hint is what the frame has left.
      rest = stream_.read_size_hint(kReadChunk);
      if (charged_ahead_ == covered && rest > kReadChunk && rest <= message_limit_) ahead = rest;
    }
    if (!context_.websocket_budget->take(more - covered + ahead)) return false;
    charged_ahead_ = charged_ahead_ - covered + ahead;
    partial_charge_ += more - covered + ahead;
    const std::size_t need = partial_.size() + more;
    if (need > partial_.capacity() && rest != 0 && rest <= message_limit_ && need + rest <= message_limit_)
      partial_.reserve(need + rest);
    return true;
  }

  // The budget's share of a delivered message: given back with its last copy.
  std::shared_ptr<void> hold_of(std::size_t charged) {
    if (charged == 0) return nullptr;
    return std::shared_ptr<void>(nullptr, [budget = context_.websocket_budget, charged](void*) { budget->give(charged); });
  }

  void deliver(Message message) {
    auto reader = std::move(reader_);
    reader_ = nullptr;
    if (!reader) {
      ready_.push_back(std::move(message));  // charged until it is read
      return;
    }
    reader(std::move(message));
  }

  void read_failed(const ErrorCode& error) {
    auto reader = std::move(reader_);
    reader_ = nullptr;
    Message message;
    if (error == ws::error::closed) {
      message.kind = Message::Kind::closed;
      ended_ = true;
      release();
    } else {
      message.kind = Message::Kind::failed;
      message.data = error.message();
      fail();
    }
    drop_partial();
    if (reader) reader(std::move(message));
    else ready_.push_back(std::move(message));
  }

  void refuse_message(const char* why = "message refused: the WebSocket buffers are full",
                      std::uint16_t code = static_cast<std::uint16_t>(ws::close_code::too_big)) {
    drop_partial();
    ended_ = true;
    refused_code_ = code;
    auto reader = std::move(reader_);
    reader_ = nullptr;
    Message message{Message::Kind::failed, why, {}};
    if (reader) asio::post(strand_, [reader = std::move(reader), message = std::move(message)]() mutable {
      reader(std::move(message));
    });
    refused_ = true;
    if (!writing_) close_refused();
  }

  // The close frame (1009) goes out if the socket takes it now, and the
  // connection closes without reading on: a close handshake would read,
  // for up to the progress time, what the client still sends.
  void close_refused() {
    if (ended_hard_) return;
    const auto code = refused_code_;
    const unsigned char frame[4] = {0x88, 0x02, static_cast<unsigned char>(code >> 8),
                                    static_cast<unsigned char>(code & 0xff)};
    (void)::send(beast::get_lowest_layer(stream_).native_handle(), frame, sizeof frame, MSG_DONTWAIT | MSG_NOSIGNAL);
    closing(context_, "a message past the WebSocket buffers was refused");
    fail();
  }

  // Its memory goes with its charge: assigning an empty string would keep
  // the capacity (and the pages written), charged to nobody. The memory is
  // freed before the charge is given back: a connection read on another
  // thread may take it at once.
  void drop_partial() {
    std::string().swap(partial_);
    charged_ahead_ = 0;
    give_back(std::exchange(partial_charge_, 0));
  }

  void give_back(std::size_t n) { context_.websocket_budget->give(n); }

  void pump() {
    if (!open_ || writing_ || queue_.empty() || ended_hard_ || refused_) return;
    writing_ = true;
    auto& front = queue_.front();
    auto done = [self = shared_from_this()](const ErrorCode& error, std::size_t = 0) {
      self->writing_ = false;
      touch(self->context_);
      auto sent = std::move(self->queue_.front());
      self->queue_.pop_front();
      self->give_back(sent.charged);
      if (self->ended_hard_) return;
      if (self->refused_) {
        if (sent.on_sent) sent.on_sent(!error);
        self->close_refused();  // after the frame under way, never inside it
        return;
      }
      if (sent.on_sent) sent.on_sent(!error);
      if (error) {
        // The client is gone or broke the protocol: nothing more goes out.
        self->fail();
        return;
      }
      if (sent.kind == Outgoing::Kind::close) {
        self->ended_ = true;
        self->release();
        return;
      }
      self->pump();
    };
    switch (front.kind) {
      case Outgoing::Kind::close: {
        ws::close_reason reason;
        if (front.code) reason.code = *front.code;
        stream_.async_close(reason, [done](const ErrorCode& error) mutable { done(error); });
        return;
      }
      case Outgoing::Kind::ping:
        stream_.async_ping(ws::ping_data(front.data), [done](const ErrorCode& error) mutable { done(error); });
        return;
      case Outgoing::Kind::data:
        stream_.binary(front.binary);
        stream_.async_write(asio::buffer(front.data), std::move(done));
        return;
    }
  }

  // Whatever was waiting is told that the socket is gone, and what this
  // connection buffered and holds of the listener is given back, even if
  // the route keeps this object.
  void release() {
    for (auto& pending : queue_) {
      give_back(std::exchange(pending.charged, 0));
      if (pending.on_sent) asio::post(strand_, [cb = std::move(pending.on_sent)] { cb(false); });
      pending.on_sent = nullptr;
    }
    // A write in flight keeps its bytes until it ends.
    queue_.erase(writing_ ? std::next(queue_.begin()) : queue_.begin(), queue_.end());
    drop_partial();
    for (auto& message : ready_) {
      std::string().swap(message.data);
      message.hold.reset();
    }
    quiet_timer_.cancel();
    context_.slot.reset();
  }

  void fail() {
    if (ended_hard_) return;
    ended_hard_ = true;
    ended_ = true;
    ErrorCode ignored;
    quiet_timer_.cancel();
    beast::get_lowest_layer(stream_).close(ignored);
    release();
    if (reader_) {
      asio::post(strand_, [cb = std::move(reader_)] { cb({Message::Kind::closed, {}, {}}); });
      reader_ = nullptr;
    }
  }

  ws::stream<Socket> stream_;
  ConnectionContext context_;
  Strand strand_;
  asio::steady_timer quiet_timer_;
  boost::beast::http::request<boost::beast::http::buffer_body> request_;
  beast::flat_buffer chunk_;
  std::string partial_;  // the message being read
  std::size_t partial_charge_ = 0;  // what it holds of the budget
  std::size_t charged_ahead_ = 0;   // of that, for bytes of its frame still to come
  std::size_t message_limit_ = 0;
  std::function<void(Message)> reader_;
  std::deque<Message> ready_;  // arrived while nobody read
  std::deque<Outgoing> queue_;
  Clock::time_point last_heard_ = Clock::now();
  Clock::time_point waiting_since_ = Clock::now();
  bool pinged_ = false;
  bool watching_ = false;
  bool open_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool ended_ = false;
  bool ended_hard_ = false;
  bool close_queued_ = false;
  bool refused_ = false;  // a message was refused: closing once no frame is under way
  std::uint16_t refused_code_ = 0;
};

}  // namespace

std::shared_ptr<WebSocket> start_websocket(Socket socket, const ConnectionContext& context,
                                           boost::beast::http::request<boost::beast::http::buffer_body> request,
                                           Headers extra, boost::beast::flat_buffer /*leftover*/) {
  auto session = std::make_shared<WsSession>(std::move(socket), context);
  session->accept(std::move(request), std::move(extra));
  return session;
}

}  // namespace kiv::http::detail
