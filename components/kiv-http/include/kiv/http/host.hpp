#pragma once
// The host: serves listening sockets and single connected sockets handed to
// it. Each connection's first bytes choose its protocol: the HTTP/2 preface
// starts an HTTP/2 session, anything else an HTTP/1.1 one (where the
// listener allows it). The owner runs the io_context on as many threads as
// it likes; each connection keeps to its own strand.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kiv/base/unique_fd.hpp"
#include "kiv/http/byte_budget.hpp"
#include "kiv/http/exchange.hpp"
#include "kiv/http/known_sources.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::http {

struct ListenerSettings {
  bool http1 = true;     // other first bytes than the preface start HTTP/1.1 (else the connection closes)
  bool upgrades = true;  // WebSocket upgrades reach the route as upgrades
  bool tcp_peer_user = false;  // a TCP peer's user is looked up once at accept
  // The connections of this user (a Unix peer's credentials, a loopback
  // peer's socket owner) count as authenticated from their accept; others
  // once a call on them was authenticated (trust_connection).
  std::optional<uid_t> owner;
  // Authenticated connections and the others have this many places each.
  // At the cap, a new connection closes one of its own kind (refused ones
  // first; see eviction.hpp). Of those not authenticated, a source holds
  // at most an eighth of the places while others need them, its /24 (IPv6
  // /48) a quarter, its /16 (IPv6 /32) and a local user half: past that
  // share its newcomers close its own connections, and others' newcomers
  // close its connections first, even inside their first request's grace.
  // A source that authenticated lately keeps its places against sources
  // that did not. Where the route authenticates, an answer owed keeps no
  // unauthenticated connection its place. If none may go, the newcomer is
  // closed itself (logged at info with its source, as is a connection
  // closed to make room).
  std::size_t max_connections = 256;
  // The route tells which connections are authenticated (trust_connection):
  // what the others are owed keeps them no place, or a peer without a
  // credential that never lets its answer end would hold one for good.
  bool route_authenticates = false;
  // The sources that authenticated, shared with other listeners (a
  // daemon keeps them across restarts); none: the listener's own.
  std::shared_ptr<KnownSources> known_sources;
  std::chrono::milliseconds head_timeout{30'000};  // preface, or an HTTP/1.1 head, after connect or the last answer
  // The most a connection may keep quiet while this side waits for it: an
  // HTTP/2 connection's first stream after its preface, the next bytes of a
  // request body a read waits for (the stream, or the HTTP/1.1 connection,
  // is then reset), and a WebSocket a read waits on (pinged at half of it).
  std::chrono::milliseconds progress_timeout{30'000};
  std::uint32_t max_concurrent_streams = 256;
  std::size_t max_header_list = 64 * 1024;
  std::int32_t stream_window = 1 << 20;
  std::int32_t connection_window = 16 << 20;
  std::size_t websocket_message_limit = 64 << 20;
  // What the listener's WebSockets may buffer together, messages in and
  // out (a delivered message counts until the route lets it go); an
  // incoming message past it closes its WebSocket with 1009.
  std::size_t websocket_buffer_budget = std::size_t{256} << 20;
  // A budget shared with other listeners, in place of the listener's own.
  std::shared_ptr<ByteBudget> websocket_budget;
  // What peers make the listener hold (decoded header lists, request
  // bodies until the route lets them go, answers queued), charged to each
  // connection, to its caller (see trust_connection) or the pool of those
  // not authenticated, and to the whole: the WebSocket budget. A body past
  // one of them fails its read with kOverBudget. None: budgets of the
  // listener's own under its WebSocket budget.
  std::shared_ptr<PeerBudgets> peer_budgets;
  // A connection not authenticated yet may open this many streams and send
  // header lists of this size.
  std::uint32_t anonymous_streams = 8;
  std::size_t anonymous_header_list = 16 * 1024;
  // An HTTP/2 connection without open streams for this long gets GOAWAY
  // and is closed; none: it stays.
  std::optional<std::chrono::milliseconds> http2_idle_timeout;
};

class Host {
 public:
  explicit Host(boost::asio::io_context& io);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Accepts on `listening` (a bound, listening TCP or Unix socket) until
  // drained or aborted. Accepted sockets are close-on-exec. A full
  // descriptor table or a lack of memory (EMFILE, ENFILE, ENOBUFS, ENOMEM)
  // pauses accepting for 100 ms. `on_stopped` runs once when the listener
  // no longer accepts: with nothing after a drain or abort, with the
  // failure's text when accepting failed for good (the listener is then
  // closed; its connections go on).
  void serve_listener(kiv::base::UniqueFd listening, ListenerSettings settings, Route route,
                      std::function<void(std::optional<std::string>)> on_stopped = {});
  // Serves one connected socket; `on_finished` runs once it has ended
  // (closed by the peer, reset, failed, drained or aborted), with a failure
  // text when the socket could not be served at all (the system's text of
  // why it could not be adopted).
  void serve_connection(kiv::base::UniqueFd socket, ListenerSettings settings, Route route, Peer peer,
                        std::function<void(std::optional<std::string> failure)> on_finished);

  // Stops accepting; HTTP/2 connections get GOAWAY and finish their
  // streams, HTTP/1.1 ones finish the request in progress, idle ones close,
  // WebSockets get a close frame. What is still open after `grace` is
  // aborted; `on_done` runs when every connection has ended.
  void drain(std::chrono::milliseconds grace, std::function<void()> on_done);
  // Ends every connection and listener at once.
  void abort();

  // Connections open now.
  std::size_t open_connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kiv::http
