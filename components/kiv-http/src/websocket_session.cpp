#include "websocket_session.hpp"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

namespace kiv::http::detail {

namespace {

namespace beast = boost::beast;
namespace ws = boost::beast::websocket;

class WsSession final : public WebSocket, public Connection, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Socket socket, ConnectionContext context)
      : stream_(std::move(socket)), context_(std::move(context)), strand_(stream_.get_executor()) {}

  void accept(boost::beast::http::request<boost::beast::http::buffer_body> request, Headers extra) {
    register_connection(context_, shared_from_this());
    stream_.read_message_max(context_.settings.websocket_message_limit);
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
      if (self->ready_) {  // read to its end after a control frame was reported
        asio::post(self->strand_, [on_message = std::move(on_message), message = std::move(*self->ready_)]() mutable {
          on_message(std::move(message));
        });
        self->ready_.reset();
        return;
      }
      if (self->ended_) {
        asio::post(self->strand_, [on_message = std::move(on_message)] { on_message({Message::Kind::closed, {}}); });
        return;
      }
      self->reader_ = std::move(on_message);
      self->start_read();
    });
  }

  void set_message_limit(std::size_t limit) override {
    asio::dispatch(strand_, [self = shared_from_this(), limit] { self->stream_.read_message_max(limit); });
  }

  void send(std::string data, bool binary, std::function<void(bool)> on_sent) override {
    asio::dispatch(strand_, [self = shared_from_this(), data = std::move(data), binary,
                             on_sent = std::move(on_sent)]() mutable {
      self->queue_.push_back({std::move(data), binary, false, {}, std::move(on_sent)});
      self->pump();
    });
  }

  void close(std::optional<std::uint16_t> code) override {
    asio::dispatch(strand_, [self = shared_from_this(), code] {
      if (self->close_queued_) return;
      self->close_queued_ = true;
      self->queue_.push_back({{}, false, true, code, {}});
      self->pump();
    });
  }

  void drain() override { close(std::nullopt); }
  void abort() override {
    asio::dispatch(strand_, [self = shared_from_this()] { self->fail(); });
  }

 private:
  struct Outgoing {
    std::string data;
    bool binary = true;
    bool close = false;
    std::optional<std::uint16_t> code;
    std::function<void(bool)> on_sent;
  };

  // Runs inside the pending read, on the strand.
  void on_control(ws::frame_type kind, std::string payload) {
    if (kind == ws::frame_type::close || !reader_) return;
    auto reader = std::move(reader_);
    reader_ = nullptr;
    Message message{kind == ws::frame_type::ping ? Message::Kind::ping : Message::Kind::pong, std::move(payload)};
    asio::post(strand_, [reader = std::move(reader), message = std::move(message)]() mutable { reader(std::move(message)); });
  }

  void start_read() {
    if (!open_ || reading_ || !reader_ || ended_) return;
    reading_ = true;
    stream_.async_read(incoming_, [self = shared_from_this()](const ErrorCode& error, std::size_t) {
      self->reading_ = false;
      auto reader = std::move(self->reader_);
      self->reader_ = nullptr;
      Message message;
      if (error == ws::error::closed) {
        message.kind = Message::Kind::closed;
        self->ended_ = true;
      } else if (error) {
        message.kind = Message::Kind::failed;
        message.data = error.message();
        self->fail();
      } else {
        message.kind = self->stream_.got_text() ? Message::Kind::text : Message::Kind::binary;
        message.data = beast::buffers_to_string(self->incoming_.data());
        self->incoming_.consume(self->incoming_.size());
      }
      if (reader) reader(std::move(message));
      else self->ready_ = std::move(message);
    });
  }

  void pump() {
    if (!open_ || writing_ || queue_.empty() || ended_hard_) return;
    writing_ = true;
    auto& front = queue_.front();
    auto done = [self = shared_from_this()](const ErrorCode& error, std::size_t = 0) {
      self->writing_ = false;
      auto sent = std::move(self->queue_.front());
      self->queue_.pop_front();
      if (sent.on_sent) sent.on_sent(!error);
      if (error || sent.close) {
        if (sent.close) self->ended_ = true;
        self->finish_socket();
        return;
      }
      self->pump();
    };
    if (front.close) {
      ws::close_reason reason;
      if (front.code) reason.code = *front.code;
      stream_.async_close(reason, [done](const ErrorCode& error) mutable { done(error); });
      return;
    }
    stream_.binary(front.binary);
    stream_.async_write(asio::buffer(front.data), std::move(done));
  }

  void finish_socket() {
    if (ended_hard_) return;
    // Whatever was waiting is told that the socket is gone.
    for (auto& pending : queue_)
      if (pending.on_sent) asio::post(strand_, [cb = std::move(pending.on_sent)] { cb(false); });
    queue_.clear();
  }

  void fail() {
    if (ended_hard_) return;
    ended_hard_ = true;
    ended_ = true;
    ErrorCode ignored;
    beast::get_lowest_layer(stream_).close(ignored);
    finish_socket();
    if (reader_) {
      asio::post(strand_, [cb = std::move(reader_)] { cb({Message::Kind::closed, {}}); });
      reader_ = nullptr;
    }
  }

  ws::stream<Socket> stream_;
  ConnectionContext context_;
  Strand strand_;
  boost::beast::http::request<boost::beast::http::buffer_body> request_;
  beast::flat_buffer incoming_;
  std::function<void(Message)> reader_;
  std::optional<Message> ready_;  // completed while nobody read
  std::deque<Outgoing> queue_;
  bool open_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool ended_ = false;
  bool ended_hard_ = false;
  bool close_queued_ = false;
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
