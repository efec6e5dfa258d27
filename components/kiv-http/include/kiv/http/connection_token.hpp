#pragma once
// Every request served by the host carries this in its extensions: alive
// exactly as long as the request's connection, so it tells connections
// apart and whether one is still open. Through it the layers above tell the
// host who is at the other end, for when a full listener must make room.

#include <memory>
#include <string_view>

namespace kiv::http {

namespace detail {
class ConnectionSlot;
}  // namespace detail

struct ConnectionToken {
  std::weak_ptr<const void> connection;
  std::weak_ptr<detail::ConnectionSlot> slot;
};

// A call on the connection was authenticated: it now counts among the
// listener's authenticated connections, which only another authenticated
// connection may close to make room.
void trust_connection(const ConnectionToken& token);
// The same, naming the caller whose budget what the connection holds is
// charged to from now on.
void trust_connection(const ConnectionToken& token, std::string_view caller);

// Whether what the connection holds for its peer (answers queued, bodies
// kept) leaves room in its budget, its caller's and the whole: a route
// refuses to build a large answer where it does not.
bool has_room(const ConnectionToken& token);

// The connection's peer was refused: it closes once the answers under way
// are out, and is the first to go when room is needed.
void refuse_connection(const ConnectionToken& token);

// While the value lives the connection has a call under way (a WebSocket
// operation) and is never closed to make room.
std::shared_ptr<void> hold_connection(const ConnectionToken& token);

}  // namespace kiv::http
