// Reads a connection's first bytes: the HTTP/2 preface, or anything else.

#include <sys/socket.h>

#include <memory>
#include <new>
#include <string_view>

#include "connection.hpp"

namespace kiv::http::detail {

namespace {

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

struct Sniffer final : Connection, std::enable_shared_from_this<Sniffer> {
  Sniffer(Socket s, ConnectionContext c) : socket(std::move(s)), context(std::move(c)), timer(socket.get_executor()) {}

  Socket socket;
  ConnectionContext context;
  asio::steady_timer timer;
  std::string bytes;
  std::array<char, 4096> buffer{};

  void drain() override { abort(); }
  void abort() override {
    asio::dispatch(socket.get_executor(), [self = shared_from_this()] {
      ErrorCode ignored;
      self->timer.cancel();
      if (self->socket.is_open()) self->socket.close(ignored);
    });
  }

  void start() {
    register_connection(context, shared_from_this());
    timer.expires_after(context.settings.head_timeout);
    timer.async_wait([self = shared_from_this()](const ErrorCode& error) {
      if (error) return;
      closing(self->context, "no request in time");
      ErrorCode ignored;
      self->socket.close(ignored);
    });
    read();
  }

  void read() {
    socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](const ErrorCode& error, std::size_t n) {
      if (error || !self->socket.is_open()) {
        closing(self->context, "closed before any request");
        self->timer.cancel();
        return;
      }
      touch(self->context);
      try {
        self->bytes.append(self->buffer.data(), n);
        self->decide();
      } catch (const std::bad_alloc&) {
        // Which protocol is not known yet: closed unanswered.
        closing(self->context, "out of memory");
        self->timer.cancel();
        ErrorCode ignored;
        self->socket.close(ignored);
      }
    });
  }

  void decide() {
    std::size_t common = std::min(bytes.size(), kPreface.size());
    bool matches = std::string_view(bytes).substr(0, common) == kPreface.substr(0, common);
    if (matches && bytes.size() < kPreface.size()) {
      read();
      return;
    }
    timer.cancel();
    if (matches) {
      start_http2_server(std::move(socket), std::move(context), std::move(bytes));
    } else if (context.settings.http1) {
      start_http1_server(std::move(socket), std::move(context), std::move(bytes));
    } else {
      closing(context, "not HTTP/2");  // the socket closes with this object
    }
  }
};

}  // namespace

void refuse_without_memory(Socket& socket, std::string_view refusal) noexcept {
  if (!socket.is_open()) return;
  (void)::send(socket.native_handle(), refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ErrorCode ignored;
  socket.close(ignored);
}

void start_connection(Socket socket, ConnectionContext context) {
  std::make_shared<Sniffer>(std::move(socket), std::move(context))->start();
}

}  // namespace kiv::http::detail
