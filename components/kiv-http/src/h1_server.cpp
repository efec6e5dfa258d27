// HTTP/1.1 server sessions on Beast: requests read one at a time (pipelined
// ones wait in the buffer, so answers go out in order), the head handed to
// the route before the body, responses written by hand so that trailers go
// into the chunked trailer section.

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <atomic>
#include <deque>
#include <limits>

#include "connection.hpp"
#include "connection_budget.hpp"
#include "kiv/http/connection_token.hpp"
#include "kiv/http/out_of_memory.hpp"
#include "h1_framing.hpp"
#include "header_names.hpp"
#include "websocket_session.hpp"

namespace kiv::http::detail {

namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

class H1Session;

// Why a request body could not be read: the peer went, or it broke the
// framing (a chunk size that is not hexadecimal, a missing line end, ...).
std::string body_failure_text(const ErrorCode& error, bool chunked) {
  if (error.category() != bhttp::make_error_code(bhttp::error::bad_chunk).category() ||
      error == bhttp::error::end_of_stream || error == bhttp::error::partial_message) {
    return "connection closed";
  }
  return std::string(chunked ? "malformed chunked body: " : "malformed request body: ") + error.message();
}

class H1Exchange final : public Exchange, public std::enable_shared_from_this<H1Exchange> {
 public:
  H1Exchange(std::weak_ptr<H1Session> session, Strand strand) : session_(std::move(session)), strand_(std::move(strand)) {}

  void set_body_limit(std::size_t limit) override;
  void read_body(std::function<void(BodyEvent)> on_event) override;
  void respond(int status, Headers headers, bool end) override;
  void write(std::string data, std::function<void(bool)> on_taken) override;
  void finish(Headers trailers) override;
  void reset() override;
  void on_cancel(std::function<void()> callback) override;
  std::shared_ptr<WebSocket> accept_websocket(Headers extra) override;
  bool response_begun() const override { return respond_called_.load(std::memory_order_relaxed); }

  RequestHead& head_for_session() { return head_; }
  std::atomic<bool> respond_called_{false};

  std::weak_ptr<H1Session> session_;
  Strand strand_;
  std::size_t limit = kDefaultBodyLimit;
  bool done = false;
  bool cancelled = false;
  std::function<void()> cancel_callback;
};

class H1Session final : public Connection, public std::enable_shared_from_this<H1Session> {
 public:
  H1Session(Socket socket, ConnectionContext context)
      : socket_(std::move(socket)), context_(std::move(context)), timer_(socket_.get_executor()) {}

  // A start that found no memory: `refusal` goes out, the connection closes.
  void refuse_start(std::string_view refusal) noexcept {
    refuse_without_memory(socket_, refusal);
    try {
      close();
    } catch (...) {
    }
  }

  void start(std::string first_bytes) {
    auto into = buffer_.prepare(first_bytes.size());
    asio::buffer_copy(into, asio::buffer(first_bytes));
    buffer_.commit(first_bytes.size());
    register_connection(context_, shared_from_this());
    next_request();
  }

  void drain() override {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
      self->draining_ = true;
      if (!self->current_) self->close();  // idle: close now; otherwise after the answer
    });
  }
  void abort() override {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  void read_body(const std::shared_ptr<H1Exchange>& exchange, std::function<void(BodyEvent)> on_event);
  void respond(const std::shared_ptr<H1Exchange>& exchange, int status, Headers headers, bool end);
  void write(const std::shared_ptr<H1Exchange>& exchange, std::string data, std::function<void(bool)> on_taken);
  void finish(const std::shared_ptr<H1Exchange>& exchange, Headers trailers);
  std::shared_ptr<WebSocket> accept_websocket(const std::shared_ptr<H1Exchange>& exchange, Headers extra);
  void close();
  void close_after_peer_reads();
  void later(std::function<void()> callback) { asio::post(socket_.get_executor(), std::move(callback)); }

 private:
  void next_request();
  void on_head(const ErrorCode& error);
  void send(std::string bytes, std::function<void(bool)> on_written);
  void pump();
  void exchange_done();
  void answer_and_close(int status);
  // A request whose head found no memory: 503, else the connection closes.
  void starved() noexcept;
  void read_body_bytes(std::function<void(const ErrorCode&)> done);
  void drop_until_peer_closes();
  // Bytes of the body came: the request may now be whole.
  void touch_and_settle() {
    touch(context_);
    if (!finished_) set_owing(context_, parser_->is_done());
  }

  Socket socket_;
  ConnectionContext context_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
  std::shared_ptr<H1Exchange> current_;
  std::array<char, 64 * 1024> chunk_{};
  std::size_t received_ = 0;
  bool expect_continue_ = false;
  bool reading_ = false;
  bool body_failed_ = false;
  bool over_budget_ = false;  // the body failed for the peers' budgets, not its length
  ConnectionBudget budget_{context_};
  bool responded_ = false;
  bool chunked_ = false;
  bool keep_alive_ = true;
  bool finished_ = false;
  bool draining_ = false;
  bool closed_ = false;
  bool lingering_ = false;  // all sent: dropping what the peer still sends until it closes
  bool upgraded_ = false;
  std::string framing_fault_;  // why the body's framing is broken, beyond the parser's words
  struct Pending {
    std::string bytes;
    std::function<void(bool)> on_written;
  };
  std::deque<Pending> queue_;
  bool writing_ = false;
  // Held while a request is in progress: the route holds only the exchange.
  std::shared_ptr<H1Session> hold_;
};

template <typename F>
void on_session(const std::shared_ptr<H1Exchange>& exchange, F&& f) {
  asio::dispatch(exchange->strand_, [exchange, f = std::forward<F>(f)]() mutable {
    auto session = exchange->session_.lock();
    if (!session) return;
    try {
      f(*session);
    } catch (const std::bad_alloc&) {
      session->close();  // an exchange cannot be reset alone
    }
  });
}

void H1Exchange::set_body_limit(std::size_t new_limit) {
  asio::dispatch(strand_, [self = shared_from_this(), new_limit] { self->limit = new_limit; });
}
void H1Exchange::read_body(std::function<void(BodyEvent)> on_event) {
  auto self = shared_from_this();
  asio::dispatch(strand_, [self, on_event = std::move(on_event)]() mutable {
    auto session = self->session_.lock();
    if (!session || self->done) {
      asio::post(self->strand_, [on_event = std::move(on_event)] {
        on_event({BodyEvent::Kind::failed, {}, {}, "connection closed"});
      });
      return;
    }
    session->read_body(self, std::move(on_event));
  });
}
void H1Exchange::respond(int status, Headers headers, bool end) {
  respond_called_.store(true, std::memory_order_relaxed);
  on_session(shared_from_this(), [self = shared_from_this(), status, headers = std::move(headers), end](
                                     H1Session& session) mutable { session.respond(self, status, std::move(headers), end); });
}
void H1Exchange::write(std::string data, std::function<void(bool)> on_taken) {
  auto self = shared_from_this();
  asio::dispatch(strand_, [self, data = std::move(data), on_taken = std::move(on_taken)]() mutable {
    auto session = self->session_.lock();
    if (!session || self->done) {
      if (on_taken) asio::post(self->strand_, [on_taken = std::move(on_taken)] { on_taken(false); });
      return;
    }
    session->write(self, std::move(data), std::move(on_taken));
  });
}
void H1Exchange::finish(Headers trailers) {
  on_session(shared_from_this(), [self = shared_from_this(), trailers = std::move(trailers)](H1Session& session) mutable {
    session.finish(self, std::move(trailers));
  });
}
void H1Exchange::reset() {
  on_session(shared_from_this(), [](H1Session& session) { session.close(); });
}
void H1Exchange::on_cancel(std::function<void()> callback) {
  asio::dispatch(strand_, [self = shared_from_this(), callback = std::move(callback)]() mutable {
    if (self->cancelled) {
      asio::post(self->strand_, std::move(callback));
      return;
    }
    self->cancel_callback = std::move(callback);
  });
}
std::shared_ptr<WebSocket> H1Exchange::accept_websocket(Headers extra) {
  // Called on the route's thread; the handshake itself runs on the strand.
  auto session = session_.lock();
  if (!session || !head_.upgrade || !strand_.running_in_this_thread()) return nullptr;
  return session->accept_websocket(shared_from_this(), std::move(extra));
}

std::string reason_of(int status) {
  auto text = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  return std::string(text.data(), text.size());
}

void H1Session::next_request() {
  if (closed_) return;
  if (draining_) {
    close_after_peer_reads();
    return;
  }
  parser_.emplace();
  budget_.refresh(context_);
  parser_->header_limit(static_cast<std::uint32_t>(budget_.max_header_list(context_.settings)));
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // the route's limit is ours to check
  current_.reset();
  received_ = 0;
  expect_continue_ = false;
  body_failed_ = false;
  over_budget_ = false;
  responded_ = false;
  chunked_ = false;
  finished_ = false;
  framing_fault_.clear();
  timer_.expires_after(context_.settings.head_timeout);
  timer_.async_wait([weak = weak_from_this()](const ErrorCode& error) {
    if (error) return;
    if (auto self = weak.lock(); self && !self->current_) {
      closing(self->context_, "idle");
      self->close();
    }
  });
  bhttp::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](const ErrorCode& error, std::size_t) {
    try {
      self->on_head(error);
    } catch (const std::bad_alloc&) {
      self->starved();
    }
  });
}

void H1Session::on_head(const ErrorCode& error) {
  timer_.cancel();
  if (closed_) return;
  touch(context_);
  if (error == bhttp::error::header_limit) {
    answer_and_close(431);
    return;
  }
  if (error) {
    if (error == bhttp::error::end_of_stream || error == asio::error::eof || error == asio::error::operation_aborted ||
        error == asio::error::connection_reset || error == asio::error::bad_descriptor) {
      closing(context_, "closed by the peer");
      close();
    } else {
      closing(context_, "bad request: " + error.message());
      answer_and_close(400);
    }
    return;
  }
  auto& message = parser_->get();
  auto exchange = std::make_shared<H1Exchange>(weak_from_this(), socket_.get_executor());
  auto& head = exchange->head_for_session();
  head.protocol = Protocol::http1;
  head.method = std::string(message.method_string());
  std::string target(message.target());
  auto query = target.find('?');
  head.path = target.substr(0, query);
  if (query != std::string::npos) {
    head.query = target.substr(query + 1);
    head.has_query = true;
  }
  if (head.path.empty()) head.path = "/";
  for (const auto& field : message) {
    std::string name(field.name_string());
    lower_in_place(name);
    head.headers.push_back({std::move(name), std::string(field.value())});
  }
  if (auto host = find_header(head.headers, "host")) head.authority = std::string(*host);
  head.peer = context_.peer;
  exchange->extensions().insert(ConnectionToken{context_.slot, context_.slot});
  head.upgrade = context_.settings.upgrades && message.version() == 11 && parser_->upgrade();
  bool websocket = head.upgrade && has_token(find_header(head.headers, "upgrade"), "websocket");
  if (!sound_request_head(head.headers, message.version(), websocket)) {
    answer_and_close(400);
    return;
  }
  keep_alive_ = message.keep_alive();
  if (auto expect = find_header(head.headers, "expect"); expect && equal_ignoring_case(*expect, "100-continue"))
    expect_continue_ = true;
  current_ = exchange;
  hold_ = shared_from_this();
  set_owing(context_, parser_->is_done());
  set_busy(context_, true);
  answering_exhaustion(*exchange, [&] { context_.route(exchange); });
}

void H1Session::starved() noexcept {
  try {
    if (current_) answer_out_of_memory(*current_);
    else answer_and_close(503);
  } catch (...) {
    try {
      close();
    } catch (...) {
    }
  }
}

void H1Session::answer_and_close(int status) {
  keep_alive_ = false;
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
                      "\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
  send(std::move(bytes), [self = shared_from_this()](bool ok) {
    if (ok) self->close_after_peer_reads();
    else self->close();
  });
}

void H1Session::read_body(const std::shared_ptr<H1Exchange>& exchange, std::function<void(BodyEvent)> on_event) {
  if (exchange != current_ || reading_) return;
  auto deliver = [this](BodyEvent event, std::function<void(BodyEvent)> callback) {
    later([callback = std::move(callback), event = std::move(event)]() mutable { callback(std::move(event)); });
  };
  if (body_failed_) {
    deliver({BodyEvent::Kind::failed, {}, {}, over_budget_ ? std::string(kOverBudget) : "length limit exceeded"},
            std::move(on_event));
    return;
  }
  budget_.refresh(context_);
  if (parser_->is_done()) {
    deliver({BodyEvent::Kind::end, {}, {}, {}}, std::move(on_event));
    return;
  }
  if (auto length = parser_->content_length(); length && *length > exchange->limit) {
    body_failed_ = true;
    keep_alive_ = false;  // the unread body stays in the way
    deliver({BodyEvent::Kind::failed, {}, {}, "length limit exceeded"}, std::move(on_event));
    return;
  }
  if (expect_continue_) {
    expect_continue_ = false;
    if (!responded_) send("HTTP/1.1 100 Continue\r\n\r\n", nullptr);
  }
  reading_ = true;
  // The client must go on sending while a read waits.
  timer_.expires_after(context_.settings.progress_timeout);
  timer_.async_wait([weak = weak_from_this()](const ErrorCode& error) {
    if (error) return;
    if (auto self = weak.lock(); self && self->reading_) self->close();
  });
  parser_->get().body().data = chunk_.data();
  parser_->get().body().size = chunk_.size();
  read_body_bytes(
      [self = shared_from_this(), exchange, on_event = std::move(on_event)](const ErrorCode& error) mutable {
        self->reading_ = false;
        self->timer_.cancel();
        if (self->closed_) return;
        self->touch_and_settle();
        if (error && error != bhttp::error::need_buffer) {
          self->keep_alive_ = false;
          std::string why = self->framing_fault_.empty() ? body_failure_text(error, self->parser_->chunked())
                                                         : self->framing_fault_;
          self->later([on_event = std::move(on_event), why = std::move(why)] {
            on_event({BodyEvent::Kind::failed, {}, {}, why});
          });
          if (error == bhttp::error::end_of_stream || error == asio::error::eof) {
            exchange->cancelled = true;
            if (exchange->cancel_callback) self->later(std::move(exchange->cancel_callback));
          }
          return;
        }
        std::size_t got = self->chunk_.size() - self->parser_->get().body().size;
        self->received_ += got;
        if (self->received_ > exchange->limit) {
          self->body_failed_ = true;
          self->keep_alive_ = false;
          self->later([on_event = std::move(on_event)] {
            on_event({BodyEvent::Kind::failed, {}, {}, "length limit exceeded"});
          });
          return;
        }
        if (got == 0 && self->parser_->is_done()) {
          self->later([on_event = std::move(on_event)] { on_event({BodyEvent::Kind::end, {}, {}, {}}); });
          return;
        }
        if (got == 0) {  // nothing yet: read again
          self->read_body(exchange, std::move(on_event));
          return;
        }
        BudgetHold held(self->budget_.budget());
        if (!held.take(got)) {
          self->body_failed_ = true;
          self->over_budget_ = true;
          self->keep_alive_ = false;
          self->later([on_event = std::move(on_event)] {
            on_event({BodyEvent::Kind::failed, {}, {}, std::string(kOverBudget)});
          });
          return;
        }
        std::string data(self->chunk_.data(), got);
        self->later([on_event = std::move(on_event), data = std::move(data), hold = held.split(got)]() mutable {
          on_event({BodyEvent::Kind::data, std::move(data), {}, {}, std::move(hold)});
        });
      });
}

namespace {

// A line of chunked framing that ends in a line feed alone. The parser
// waits for a carriage return and line feed that never come: what it has
// not taken yet is framing (a size line, the end of a chunk's data, the
// trailers), where a line feed belongs only after a carriage return.
bool bare_line_feed(const beast::flat_buffer& buffer) {
  auto bytes = buffer.data();
  const char* data = static_cast<const char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) return true;
  return false;
}

}  // namespace

// Parses what is buffered, reading more only when the parser needs it,
// until some body came, the body ended, or a failure: beast's own read
// would wait for framing that cannot come.
void H1Session::read_body_bytes(std::function<void(const ErrorCode&)> done) {
  auto& body = parser_->get().body();
  while (buffer_.size() > 0) {
    ErrorCode error;
    std::size_t before = body.size;
    std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (error == bhttp::error::need_more) {
      if (parser_->chunked() && bare_line_feed(buffer_)) {
        framing_fault_ = "malformed chunked body: a line ends in a line feed without a carriage return";
        done(bhttp::make_error_code(bhttp::error::bad_chunk));
        return;
      }
      if (buffer_.size() > context_.settings.max_header_list) {
        framing_fault_ = "malformed chunked body: a chunk's size line or its trailers run past " +
                         std::to_string(context_.settings.max_header_list) + " bytes";
        done(bhttp::make_error_code(bhttp::error::bad_chunk));
        return;
      }
      break;
    }
    if (error || body.size != before || parser_->is_done()) {
      done(error);
      return;
    }
    if (used == 0) break;
  }
  if (parser_->is_done()) {
    done({});
    return;
  }
  socket_.async_read_some(buffer_.prepare(chunk_.size()), [self = shared_from_this(), done = std::move(done)](
                                                              const ErrorCode& error, std::size_t got) mutable {
    self->buffer_.commit(got);
    if (error == asio::error::eof) {
      ErrorCode ended;
      self->parser_->put_eof(ended);
      done(ended ? ended : bhttp::make_error_code(bhttp::error::partial_message));
      return;
    }
    if (error) {
      done(error);
      return;
    }
    if (self->closed_) {
      done(asio::error::operation_aborted);
      return;
    }
    self->read_body_bytes(std::move(done));
  });
}

void H1Session::respond(const std::shared_ptr<H1Exchange>& exchange, int status, Headers headers, bool end) {
  if (exchange != current_ || responded_ || closed_) return;
  responded_ = true;
  if (draining_) keep_alive_ = false;
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  bool has_length = false;
  for (auto& field : headers) {
    if (equal_ignoring_case(field.name, "content-length")) has_length = true;
    if (equal_ignoring_case(field.name, "connection") || equal_ignoring_case(field.name, "transfer-encoding")) continue;
    bytes += field.name + ": " + field.value + "\r\n";
  }
  if (end) {
    if (!has_length) bytes += "content-length: 0\r\n";
  } else if (!has_length) {
    chunked_ = true;
    bytes += "transfer-encoding: chunked\r\n";
  }
  if (!parser_->is_done() && !body_failed_) keep_alive_ = false;  // an unread body: close after the answer
  if (!keep_alive_ || draining_) bytes += "connection: close\r\n";
  bytes += "\r\n";
  send(std::move(bytes), nullptr);
  if (end) exchange_done();
}

void H1Session::write(const std::shared_ptr<H1Exchange>& exchange, std::string data, std::function<void(bool)> on_taken) {
  if (exchange != current_ || !responded_ || finished_ || closed_) {
    if (on_taken) later([cb = std::move(on_taken)] { cb(false); });
    return;
  }
  if (data.empty()) {
    if (on_taken) later([cb = std::move(on_taken)] { cb(true); });
    return;
  }
  if (chunked_) {
    char size[32];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    send(std::string(size, static_cast<std::size_t>(n)), nullptr);
    send(std::move(data), nullptr);
    send("\r\n", std::move(on_taken));
  } else {
    send(std::move(data), std::move(on_taken));
  }
}

void H1Session::finish(const std::shared_ptr<H1Exchange>& exchange, Headers trailers) {
  if (exchange != current_ || finished_ || closed_) return;
  if (!responded_) respond(exchange, 200, {}, false);
  if (chunked_) {
    std::string bytes = "0\r\n";
    for (auto& field : trailers) bytes += field.name + ": " + field.value + "\r\n";
    bytes += "\r\n";
    send(std::move(bytes), nullptr);
  }
  exchange_done();
}

void H1Session::exchange_done() {
  finished_ = true;
  set_owing(context_, false);
  set_busy(context_, false);
  if (current_) current_->done = true;
  // The next request starts once everything queued has gone out.
  send({}, [self = shared_from_this()](bool ok) {
    self->hold_.reset();
    if (!ok || self->closed_ || self->upgraded_) return;
    if (!self->keep_alive_) {
      self->close_after_peer_reads();
      return;
    }
    self->next_request();
  });
}

void H1Session::send(std::string bytes, std::function<void(bool)> on_written) {
  queue_.push_back({std::move(bytes), std::move(on_written)});
  pump();
}

void H1Session::pump() {
  if (writing_ || queue_.empty()) return;
  if (closed_) {
    for (auto& pending : queue_)
      if (pending.on_written) later([cb = std::move(pending.on_written)] { cb(false); });
    queue_.clear();
    return;
  }
  writing_ = true;
  set_writing(context_, true);
  auto& front = queue_.front();
  asio::async_write(socket_, asio::buffer(front.bytes), [self = shared_from_this()](const ErrorCode& error, std::size_t) {
    self->writing_ = false;
    set_writing(self->context_, false);
    touch(self->context_);
    auto pending = std::move(self->queue_.front());
    self->queue_.pop_front();
    if (error) self->close();
    if (pending.on_written) pending.on_written(!error);
    self->pump();
  });
}

// Closing a socket with bytes of the peer's still unread resets the
// connection, and the peer may then lose the answer it has not read yet:
// the writing side ends now, and the socket closes when the peer closes
// its own or after a moment.
void H1Session::close_after_peer_reads() {
  if (closed_ || lingering_) return;
  lingering_ = true;
  ErrorCode error;
  socket_.shutdown(asio::socket_base::shutdown_send, error);
  if (error) {
    close();
    return;
  }
  timer_.cancel();
  timer_.expires_after(kLingerAfterLastAnswer);
  timer_.async_wait([weak = weak_from_this()](const ErrorCode& cancelled) {
    if (cancelled) return;
    if (auto self = weak.lock()) self->close();
  });
  drop_until_peer_closes();
}

void H1Session::drop_until_peer_closes() {
  socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const ErrorCode& error, std::size_t) {
    if (self->closed_) return;
    if (error) {
      self->close();
      return;
    }
    self->drop_until_peer_closes();
  });
}

void H1Session::close() {
  if (closed_) return;
  closed_ = true;
  timer_.cancel();
  ErrorCode ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  if (current_ && !current_->done) {
    current_->cancelled = true;
    current_->done = true;
    if (current_->cancel_callback) later(std::move(current_->cancel_callback));
  }
  pump();
  later([self = std::move(hold_)] {});
}

std::shared_ptr<WebSocket> H1Session::accept_websocket(const std::shared_ptr<H1Exchange>& exchange, Headers extra) {
  if (exchange != current_ || responded_ || closed_ || upgraded_) return nullptr;
  upgraded_ = true;
  responded_ = true;
  exchange->done = true;
  timer_.cancel();
  auto request = parser_->release();
  set_owing(context_, false);
  set_busy(context_, false);
  later([self = std::move(hold_)] {});
  return start_websocket(std::move(socket_), context_, std::move(request), std::move(extra), std::move(buffer_));
}

}  // namespace

void start_http1_server(Socket socket, ConnectionContext context, std::string first_bytes) {
  std::shared_ptr<H1Session> session;
  try {
    session = std::make_shared<H1Session>(std::move(socket), std::move(context));
    session->start(std::move(first_bytes));
  } catch (const std::bad_alloc&) {
    static constexpr std::string_view kRefusal =
        "HTTP/1.1 503 Service Unavailable\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: 45\r\n"
        "connection: close\r\n\r\nthe server ran out of memory serving the call";
    if (session) session->refuse_start(kRefusal);
    else refuse_without_memory(socket, kRefusal);
  }
}

}  // namespace kiv::http::detail
