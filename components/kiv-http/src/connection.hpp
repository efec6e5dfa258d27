#pragma once
// What the host knows of each connection, whatever its protocol.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "asio.hpp"
#include "kiv/http/byte_budget.hpp"
#include "kiv/http/host.hpp"

namespace kiv::http::detail {

// How long a connection that sent its last answer waits for its peer to
// close before closing itself.
inline constexpr std::chrono::milliseconds kLingerAfterLastAnswer{2000};

class Connection {
 public:
  virtual ~Connection() = default;
  // GOAWAY, finish what runs, close what is idle.
  virtual void drain() = 0;
  // Close at once.
  virtual void abort() = 0;
};

// Registered with the host while open; its destructor tells the host.
class ConnectionSlot;

struct ConnectionContext {
  ListenerSettings settings;
  Route route;
  Peer peer;
  std::shared_ptr<ConnectionSlot> slot;  // released when the connection object goes
  std::shared_ptr<ByteBudget> websocket_budget;  // the listener's, or the daemon's
};

// Reads the first bytes and hands the socket to the protocol's session.
// `http2_only`: other first bytes close the connection.
void start_connection(Socket socket, ConnectionContext context);

// The sessions, started with the bytes already read. A session that finds
// no memory to start sends `refusal` when the socket is still at hand, and
// the connection closes.
void start_http2_server(Socket socket, ConnectionContext context, std::string first_bytes);
void start_http1_server(Socket socket, ConnectionContext context, std::string first_bytes);
void refuse_without_memory(Socket& socket, std::string_view refusal) noexcept;

// The host's registry of open connections.
void register_connection(const ConnectionContext& context, const std::shared_ptr<Connection>& connection);
// What the host knows of a connection's activity when it must make room:
// bytes moved now; whether this side owes the peer an answer.
void touch(const ConnectionContext& context);
void set_owing(const ConnectionContext& context, bool owing);
// Whether what it is owed waits for its peer to allow it (an HTTP/2 window
// at zero), and whether a write waits for the socket to take it.
void set_stalled(const ConnectionContext& context, bool stalled);
void set_writing(const ConnectionContext& context, bool writing);
// Whether a call is under way on it (a request being read or answered, an
// open HTTP/2 stream).
void set_busy(const ConnectionContext& context, bool busy);
// Whether its caller is authenticated now.
bool trusted(const ConnectionContext& context);
// The caller the layers above named for it (trust_connection), when that
// changed since `seen` (which it updates); "" for one trusted unnamed.
std::optional<std::string> caller_since(const ConnectionContext& context, unsigned& seen);
// The budget its holdings count against now (see has_room).
void set_budget(const ConnectionContext& context, std::shared_ptr<ByteBudget> budget);
// Why the connection ends, for the diagnostics of its close; the first
// reason given stands.
void closing(const ConnectionContext& context, std::string_view reason);

}  // namespace kiv::http::detail
