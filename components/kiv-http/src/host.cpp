#include "kiv/http/host.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "connection.hpp"
#include "connection_source.hpp"
#include "eviction.hpp"
#include "kiv/base/diagnostics.hpp"
#include "kiv/http/connection_token.hpp"
#include "kiv/http/loops.hpp"
#include "kiv/http/peer_text.hpp"
#include "kiv/http/tcp_peer_user.hpp"

namespace kiv::http {

using namespace detail;
using kiv::base::UniqueFd;

using ConnectionFinished = std::function<void(std::optional<std::string>)>;

struct Host::Impl : std::enable_shared_from_this<Host::Impl> {
  explicit Impl(asio::io_context& context) : io(context) {}

  struct Listener {
    std::unique_ptr<asio::posix::stream_descriptor> descriptor;
    ListenerSettings settings;
    Route route;
    std::shared_ptr<std::atomic<std::size_t>> open = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<ByteBudget> websocket_budget;
    std::shared_ptr<KnownSources> known_sources;

    // Accepting runs on several threads at once: the wait's handler and
    // the rounds posted after it.
    std::mutex mutex;
    std::unique_ptr<asio::steady_timer> pause;  // armed while accepting is paused
    bool accepting = false;                     // a round of accepts runs, is queued or paused
    std::optional<std::string> failure;         // why accepting stopped for good
    std::function<void(std::optional<std::string>)> on_stopped;
  };

  asio::io_context& io;
  mutable std::mutex mutex;
  std::map<detail::ConnectionSlot*, std::weak_ptr<Connection>> connections;
  std::vector<std::shared_ptr<Listener>> listeners;
  std::function<void()> on_drained;
  bool draining = false;
  bool aborted = false;  // connections that register later end at once
  std::unique_ptr<asio::steady_timer> grace_timer;
  std::atomic<std::uint64_t> accepted_count{0};  // numbers the accepted connections in the diagnostics
  // What make_room logged lately: under a flood, a few lines a second.
  struct RoomLog {
    std::chrono::steady_clock::time_point second;
    int written = 0;
    std::size_t unwritten = 0;
  } room_log;
  // The candidates of the last make_room, kept for their memory.
  std::vector<detail::PlaceHolder> places;
  std::vector<std::pair<detail::ConnectionSlot*, std::weak_ptr<Connection>>> place_slots;

  void accept_loop(const std::shared_ptr<Listener>& listener);
  void accept_pending(const std::shared_ptr<Listener>& listener);
  void accept_round(const std::shared_ptr<Listener>& listener);
  void pause_accepting(const std::shared_ptr<Listener>& listener);
  void fail_listener(const std::shared_ptr<Listener>& listener, std::string failure);
  void listener_stopped(const std::shared_ptr<Listener>& listener);
  std::shared_ptr<detail::ConnectionSlot> admit(const std::shared_ptr<Listener>& listener, bool trusted,
                                                detail::ConnectionSource source);
  void adopt(UniqueFd fd, const std::shared_ptr<Listener>& listener, std::shared_ptr<detail::ConnectionSlot> slot,
             Peer peer);
  std::shared_ptr<detail::ConnectionSlot> add_slot(std::shared_ptr<std::atomic<std::size_t>> counter,
                                                   ConnectionFinished on_finished, detail::ConnectionSource source = {});
  void start(UniqueFd fd, ListenerSettings settings, Route route, Peer peer,
             std::shared_ptr<detail::ConnectionSlot> slot, std::shared_ptr<ByteBudget> websocket_budget);
  bool make_room(const std::shared_ptr<Listener>& listener, bool trusted, const detail::ConnectionSource& source);
  // Under the mutex: the line to log about a connection closed for room, if
  // this second has room for it.
  std::optional<std::string> room_line_locked(std::string line);
  void connection_ended(detail::ConnectionSlot* slot);
  void trim_soon();
  std::atomic<bool> trim_pending{false};
  void check_drained();
  void abort_all();
};

namespace detail {

namespace {

constexpr const char* kConnectionsTarget = "kiv_http::connections";

// The listener an accepted socket came through: its own address.
std::string listener_text(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  if (address.ss_family == AF_UNIX) {
    const auto* un = reinterpret_cast<const sockaddr_un*>(&address);
    auto size = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    return "unix://" + std::string(un->sun_path, ::strnlen(un->sun_path, size));
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return "http://" + std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
  ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  return "http://[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
}

}  // namespace

class ConnectionSlot {
 public:
  ConnectionSlot(std::weak_ptr<Host::Impl> host, std::shared_ptr<std::atomic<std::size_t>> counter,
                 ConnectionFinished on_finished)
      : host_(std::move(host)), counter_(std::move(counter)), on_finished_(std::move(on_finished)) {}
  ~ConnectionSlot() {
    if (counter_) counter_->fetch_sub(1);
    auto host = host_.lock();
    if (!described_.empty()) log_close(host.get());
    if (host) host->connection_ended(this);
    if (on_finished_) on_finished_(std::move(failure_));
  }
  std::weak_ptr<Host::Impl> host() const { return host_; }
  const std::atomic<std::size_t>* counter() const { return counter_.get(); }

  // Read by the accepting thread, written on the connection's strand.
  std::atomic<std::chrono::steady_clock::rep> last_active{std::chrono::steady_clock::now().time_since_epoch().count()};
  const std::chrono::steady_clock::time_point opened_at = std::chrono::steady_clock::now();
  std::atomic<bool> owing{false};    // this side owes the peer an answer
  std::atomic<bool> answered{false};  // an answer went out on it
  std::atomic<bool> stalled{false};   // what it is owed waits for its peer to allow it
  std::atomic<std::chrono::steady_clock::rep> writing_since{0};  // a write waits for the socket since; 0: none
  std::atomic<bool> busy{false};     // a call is under way on it
  std::atomic<int> holds{0};         // calls the layers above hold it for
  std::atomic<bool> trusted{false};  // its caller is authenticated
  std::atomic<bool> refused{false};  // its peer was refused
  std::atomic<bool> evicted{false};  // closed to make room
  ConnectionSource source;           // whom it comes from; set before it is shared
  std::shared_ptr<KnownSources> known_sources;  // where its authentication is remembered
  // The caller the layers above found on it, for its budgets; `callers`
  // counts the changes.
  std::atomic<unsigned> callers{0};
  std::mutex caller_mutex;
  std::string caller;
  std::shared_ptr<ByteBudget> budget;  // under caller_mutex
  // The socket was never served: reported to the owner when the slot goes.
  void fail(std::string text) { failure_ = std::move(text); }

  // Accepted from a listener: logged now and when it closes (debug level).
  void describe(std::uint64_t number, const Peer& peer, int fd) {
    if (!kiv::base::diag::enabled(kiv::base::diag::Level::Debug, kConnectionsTarget)) return;
    described_ = "connection " + std::to_string(number) + " from " + peer_text(peer) + " on " + listener_text(fd);
    opened_ = std::chrono::steady_clock::now();
    kiv::base::diag::emit(kiv::base::diag::Level::Debug, kConnectionsTarget, "accepted " + described_);
  }
  void closing(std::string_view reason) {
    std::lock_guard lock(reason_mutex_);
    if (reason_.empty()) reason_ = reason;
  }

 private:
  void log_close(Host::Impl* host) {
    std::string reason;
    {
      std::lock_guard lock(reason_mutex_);
      reason = reason_;
    }
    bool aborted = false;
    bool draining = false;
    if (host) {
      std::lock_guard lock(host->mutex);
      aborted = host->aborted;
      draining = host->draining;
    }
    if (evicted) reason = "closed to make room for a newer connection";
    else if (aborted) reason = "cut when the drain's grace ended";
    else if (reason.empty()) reason = draining ? "drained at shutdown" : "closed";
    auto lived = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened_);
    kiv::base::diag::emit(kiv::base::diag::Level::Debug, kConnectionsTarget,
                          "closed " + described_ + " after " + std::to_string(lived.count()) + " ms: " + reason);
  }

  std::string described_;
  std::chrono::steady_clock::time_point opened_;
  std::mutex reason_mutex_;
  std::string reason_;

  std::weak_ptr<Host::Impl> host_;
  std::shared_ptr<std::atomic<std::size_t>> counter_;
  ConnectionFinished on_finished_;
  std::optional<std::string> failure_;
};

namespace {

std::string shown_source(const std::string& source) { return source.empty() ? "an unknown source" : source; }

}  // namespace

void touch(const ConnectionContext& context) {
  if (context.slot) context.slot->last_active = std::chrono::steady_clock::now().time_since_epoch().count();
}

void set_owing(const ConnectionContext& context, bool owing) {
  if (!context.slot) return;
  if (context.slot->owing.exchange(owing) && !owing) context.slot->answered = true;
}

void set_stalled(const ConnectionContext& context, bool stalled) {
  if (context.slot) context.slot->stalled = stalled;
}

void set_writing(const ConnectionContext& context, bool writing) {
  if (context.slot)
    context.slot->writing_since = writing ? std::chrono::steady_clock::now().time_since_epoch().count() : 0;
}

bool trusted(const ConnectionContext& context) { return context.slot && context.slot->trusted && !context.slot->refused; }

std::optional<std::string> caller_since(const ConnectionContext& context, unsigned& seen) {
  if (!context.slot) return std::nullopt;
  unsigned now = context.slot->callers.load();
  if (now == seen) return std::nullopt;
  seen = now;
  std::lock_guard lock(context.slot->caller_mutex);
  return context.slot->caller;
}

void set_budget(const ConnectionContext& context, std::shared_ptr<ByteBudget> budget) {
  if (!context.slot) return;
  std::lock_guard lock(context.slot->caller_mutex);
  context.slot->budget = std::move(budget);
}

void set_busy(const ConnectionContext& context, bool busy) {
  if (context.slot) context.slot->busy = busy;
}

void closing(const ConnectionContext& context, std::string_view reason) {
  if (context.slot) context.slot->closing(reason);
}

void register_connection(const ConnectionContext& context, const std::shared_ptr<Connection>& connection) {
  auto host = context.slot->host().lock();
  if (!host) return;
  bool drain_now = false;
  bool abort_now = false;
  {
    std::lock_guard lock(host->mutex);
    host->connections[context.slot.get()] = connection;
    drain_now = host->draining;
    // Made room for a newcomer before it started, or while it changed hands.
    abort_now = host->aborted || context.slot->evicted;
  }
  if (abort_now) connection->abort();
  else if (drain_now) connection->drain();
}

}  // namespace detail

void trust_connection(const ConnectionToken& token) {
  auto slot = token.slot.lock();
  if (!slot || slot->refused) return;
  slot->trusted = true;
  if (slot->known_sources && !slot->source.key().empty()) slot->known_sources->remember(slot->source.key());
}

void trust_connection(const ConnectionToken& token, std::string_view caller) {
  trust_connection(token);
  auto slot = token.slot.lock();
  if (!slot || slot->refused) return;
  {
    std::lock_guard lock(slot->caller_mutex);
    if (slot->caller == caller && slot->callers.load() != 0) return;
    slot->caller = caller;
  }
  ++slot->callers;
}

bool has_room(const ConnectionToken& token) {
  auto slot = token.slot.lock();
  if (!slot) return true;
  std::shared_ptr<ByteBudget> budget;
  {
    std::lock_guard lock(slot->caller_mutex);
    budget = slot->budget;
  }
  for (auto* level = budget.get(); level; level = level->parent().get())
    if (level->used() >= level->limit()) return false;
  return true;
}

void refuse_connection(const ConnectionToken& token) {
  auto slot = token.slot.lock();
  if (!slot) return;
  slot->refused = true;
  slot->trusted = false;
  auto host = slot->host().lock();
  if (!host) return;
  // Declared before the lock: its end may take the host's mutex.
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(host->mutex);
    if (auto found = host->connections.find(slot.get()); found != host->connections.end())
      connection = found->second.lock();
  }
  if (connection) connection->drain();
}

std::shared_ptr<void> hold_connection(const ConnectionToken& token) {
  auto slot = token.slot.lock();
  if (!slot) return nullptr;
  ++slot->holds;
  // Not the slot itself: the connection's end must not wait for the hold.
  return std::shared_ptr<void>(nullptr, [weak = token.slot](void*) {
    if (auto held = weak.lock()) --held->holds;
  });
}

namespace {

// The shared budget the settings name, else one of the listener's own.
std::shared_ptr<ByteBudget> budget_of(const ListenerSettings& settings) {
  if (settings.websocket_budget) return settings.websocket_budget;
  return std::make_shared<ByteBudget>(settings.websocket_buffer_budget);
}

Peer peer_of(int fd, const ListenerSettings& settings) {
  Peer peer;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return peer;
  if (address.ss_family == AF_UNIX) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
      peer.kind = Peer::Kind::unix_user;
      peer.uid = credentials.uid;
    }
    return peer;
  }
  length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return peer;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    peer.port = ntohs(in->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    peer.port = ntohs(in6->sin6_port);
  } else {
    return peer;
  }
  peer.kind = Peer::Kind::tcp;
  peer.address = text;
  if (settings.tcp_peer_user) {
    auto user = tcp_peer_user(fd);
    if (user) peer.tcp_uid = user.value();
    else peer.tcp_uid_failure = std::move(user).error();
  }
  return peer;
}

bool is_owner(const Peer& peer, const ListenerSettings& settings) {
  if (!settings.owner) return false;
  if (peer.kind == Peer::Kind::unix_user) return peer.uid == *settings.owner;
  return peer.kind == Peer::Kind::tcp && peer.tcp_uid == settings.owner;
}

// The socket's address family, or the errno of why `fd` is no socket.
kiv::base::Result<int, int> family_of(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return kiv::base::err(errno);
  return static_cast<int>(address.ss_family);
}

}  // namespace

// The wait is registered before the queue is emptied: the reactor is
// edge-triggered, so a connection that came between the last EAGAIN and a
// later registration would wake nobody. One round of accepts at a time: a
// wake while one is under way leaves the emptying to it (it takes its
// EAGAIN under the same lock, after this registration). Else every wake
// during a flood would start another, and rounds would pile up in the
// queue ahead of the connections' own work.
void Host::Impl::accept_loop(const std::shared_ptr<Listener>& listener) {
  {
    std::unique_lock lock(listener->mutex);
    if (!listener->descriptor->is_open()) {
      lock.unlock();
      listener_stopped(listener);  // closed before any wait was registered
      return;
    }
    auto self = shared_from_this();
    listener->descriptor->async_wait(asio::posix::stream_descriptor::wait_read,
                                     [self, listener](const ErrorCode& error) {
                                       if (error == asio::error::operation_aborted) {
                                         self->listener_stopped(listener);
                                         return;
                                       }
                                       if (error) {
                                         self->fail_listener(listener, error.message());
                                         return;
                                       }
                                       self->accept_loop(listener);
                                     });
    if (listener->accepting) return;
    listener->accepting = true;
  }
  accept_pending(listener);
}

namespace {

// Failures that pass once descriptors or memory are freed.
bool short_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

// Failures of the accepted connection, not of the listener (accept(2)).
bool connection_failure(int error) {
  return error == EINTR || error == ECONNABORTED || error == EPROTO || error == ENETDOWN || error == ENOPROTOOPT ||
         error == EHOSTDOWN || error == ENONET || error == EHOSTUNREACH || error == EOPNOTSUPP || error == ENETUNREACH ||
         error == EPERM;
}

}  // namespace

// A round that runs out of memory closes the connection at hand; the
// others wait in the backlog, and accepting goes on after a pause.
void Host::Impl::accept_pending(const std::shared_ptr<Listener>& listener) {
  try {
    accept_round(listener);
    return;
  } catch (const std::bad_alloc&) {
  }
  try {
    pause_accepting(listener);
  } catch (...) {
    std::lock_guard lock(listener->mutex);
    listener->accepting = false;  // the next connection wakes the wait again
  }
}

void Host::Impl::accept_round(const std::shared_ptr<Listener>& listener) {
  for (int round = 0; round < 64; ++round) {
    UniqueFd accepted;
    int fd = -1;
    int error = 0;
    Peer peer;
    std::shared_ptr<detail::ConnectionSlot> slot;
    {
      // Accepted and counted in one step: two threads accepting at once
      // neither pass the cap together nor take connections out of order.
      std::lock_guard lock(listener->mutex);
      if (!listener->descriptor->is_open() || listener->pause) return;
      fd = ::accept4(listener->descriptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      error = errno;
      if (fd >= 0) accepted = UniqueFd(fd);
      if (fd < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
        listener->accepting = false;  // the wait covers what comes next
        return;
      }
      if (fd >= 0) {
        // Who it is decides whose place it takes.
        peer = peer_of(fd, listener->settings);
        slot = admit(listener, is_owner(peer, listener->settings), connection_source(peer, fd));
        if (!slot) {
          // Closed unanswered, off the accept road: on loopback a close
          // also runs the peer's side of it.
          asio::defer(io, [refused = std::move(accepted)] {});
          continue;
        }
      }
    }
    if (fd < 0) {
      if (connection_failure(error)) continue;
      if (short_of_resources(error)) {
        pause_accepting(listener);
        return;
      }
      fail_listener(listener, std::error_code(error, std::system_category()).message());
      return;
    }
    // Started off the accept road: accepting costs a newcomer no more than
    // taking its place. Deferred, the round's connections wake the other
    // threads once, when it ends.
    asio::defer(io, [self = shared_from_this(), listener, owned = std::move(accepted), slot = std::move(slot),
                    peer = std::move(peer)]() mutable {
      self->adopt(std::move(owned), listener, std::move(slot), std::move(peer));
    });
  }
  // More are waiting: take them after what else is queued.
  asio::post(io, [self = shared_from_this(), listener] { self->accept_pending(listener); });
}

// Waiting connections stay in the backlog meanwhile, and no new one wakes
// the edge-triggered wait: the timer is what accepts again.
void Host::Impl::pause_accepting(const std::shared_ptr<Listener>& listener) {
  std::lock_guard lock(listener->mutex);
  if (listener->pause || !listener->descriptor->is_open()) return;
  listener->pause = std::make_unique<asio::steady_timer>(io, std::chrono::milliseconds(100));
  listener->pause->async_wait([self = shared_from_this(), listener](const ErrorCode& error) {
    {
      std::lock_guard paused(listener->mutex);
      listener->pause.reset();
    }
    if (!error) self->accept_pending(listener);
  });
}

void Host::Impl::fail_listener(const std::shared_ptr<Listener>& listener, std::string failure) {
  {
    std::lock_guard lock(listener->mutex);
    if (!listener->descriptor->is_open()) return;
    listener->failure = std::move(failure);
    ErrorCode ignored;
    // The pending wait ends aborted, which reports the failure.
    listener->descriptor->close(ignored);
    if (listener->pause) listener->pause->cancel();
  }
  std::lock_guard lock(mutex);
  std::erase(listeners, listener);
}

void Host::Impl::listener_stopped(const std::shared_ptr<Listener>& listener) {
  std::function<void(std::optional<std::string>)> report;
  std::optional<std::string> failure;
  {
    std::lock_guard lock(listener->mutex);
    report = std::move(listener->on_stopped);
    listener->on_stopped = nullptr;
    failure = listener->failure;
  }
  if (report) report(std::move(failure));
}

std::shared_ptr<detail::ConnectionSlot> Host::Impl::admit(const std::shared_ptr<Listener>& listener, bool trusted,
                                                         detail::ConnectionSource source) {
  if (!make_room(listener, trusted, source)) return nullptr;
  listener->open->fetch_add(1);
  auto slot = add_slot(listener->open, {}, std::move(source));
  slot->trusted = trusted;
  slot->known_sources = listener->known_sources;
  return slot;
}

void Host::Impl::adopt(UniqueFd owned, const std::shared_ptr<Listener>& listener,
                       std::shared_ptr<detail::ConnectionSlot> slot, Peer peer) {
  if (peer.kind == Peer::Kind::tcp) {
    int one = 1;
    ::setsockopt(owned.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  start(std::move(owned), listener->settings, listener->route, std::move(peer), std::move(slot),
        listener->websocket_budget);
}

namespace {

// A write the socket has not taken for this long: its peer reads nothing.
constexpr std::chrono::milliseconds kStalledWrite{1000};

}  // namespace

std::optional<std::string> Host::Impl::room_line_locked(std::string line) {
  constexpr int kLinesASecond = 5;
  auto now = std::chrono::steady_clock::now();
  if (now - room_log.second >= std::chrono::seconds(1)) {
    if (room_log.unwritten > 0)
      line += " (and " + std::to_string(room_log.unwritten) + " more closed for room the second before)";
    room_log = {now, 0, 0};
  }
  if (room_log.written >= kLinesASecond) {
    ++room_log.unwritten;
    return std::nullopt;
  }
  ++room_log.written;
  return line;
}

// Authenticated connections and the others each have their places; at the
// cap the newcomer takes the place choose_victim gives it, else it is
// closed itself.
bool Host::Impl::make_room(const std::shared_ptr<Listener>& listener, bool trusted,
                           const detail::ConnectionSource& source) {
  // Declared before the lock: a connection whose other owners went meanwhile
  // ends when this reference goes, and its end takes the host's mutex.
  std::shared_ptr<Connection> victim;
  std::optional<std::string> line;
  std::unique_lock lock(mutex);
  auto of_kind = [&](const detail::ConnectionSlot& slot) {
    return slot.counter() == listener->open.get() && !slot.evicted && (slot.trusted && !slot.refused) == trusted;
  };
  std::size_t open = 0;
  for (auto& [slot, weak] : connections)
    if (of_kind(*slot)) ++open;
  if (open < listener->settings.max_connections) return true;
  auto now = std::chrono::steady_clock::now();
  auto wall = KnownSources::Clock::now();
  const auto& known = *listener->known_sources;
  detail::Newcomer newcomer{source.key(), !trusted && known.known(source.key(), wall), source.view()};
  places.clear();
  place_slots.clear();
  // One not started yet, changing hands or ending now (its end waits for
  // this lock) takes its turn like the others.
  for (auto& [slot, weak] : connections) {
    if (!of_kind(*slot)) continue;
    using Clock = std::chrono::steady_clock;
    auto writing_since = slot->writing_since.load();
    bool unwritable = writing_since != 0 && now - Clock::time_point(Clock::duration(writing_since)) >= kStalledWrite;
    places.push_back({.source = slot->source.key(),
                      .opened = slot->opened_at,
                      .last_active = Clock::time_point(Clock::duration(slot->last_active.load())),
                      .trusted = slot->trusted && !slot->refused,
                      .refused = slot->refused,
                      .held = slot->holds > 0,
                      .busy = slot->busy,
                      .owing = slot->owing,
                      .stalled = slot->stalled || unwritable,
                      .answered = slot->answered,
                      .known = !trusted && known.known(slot->source.key(), wall),
                      .groups = slot->source.view()});
    place_slots.emplace_back(slot, weak);
  }
  auto chosen = detail::choose_victim(places, newcomer, listener->settings.max_connections,
                                      listener->settings.route_authenticates, now);
  bool logged = kiv::base::diag::enabled(kiv::base::diag::Level::Info, kConnectionsTarget);
  const char* kind = trusted ? "authenticated" : "not authenticated";
  if (!chosen) {
    if (logged)
      line = room_line_locked("closed a new connection from " + shown_source(source.key()) + ": all " +
                              std::to_string(open) + " places of connections " + kind +
                              " are held by connections it may not close");
    lock.unlock();
    if (line) kiv::base::diag::emit(kiv::base::diag::Level::Info, kConnectionsTarget, *line);
    return false;
  }
  // Not registered now, it ends when it registers; ending, it is left to end.
  place_slots[*chosen].first->evicted = true;
  victim = place_slots[*chosen].second.lock();
  if (logged)
    line = room_line_locked("closed a connection " + std::string(kind) + " from " +
                            shown_source(place_slots[*chosen].first->source.key()) + " to make room for a new one from " +
                            shown_source(source.key()));
  lock.unlock();
  if (line) kiv::base::diag::emit(kiv::base::diag::Level::Info, kConnectionsTarget, *line);
  // Closed off the accept road too: a close costs more than the choice.
  if (victim) asio::defer(io, [victim = std::move(victim)] { victim->abort(); });
  return true;
}

std::shared_ptr<detail::ConnectionSlot> Host::Impl::add_slot(std::shared_ptr<std::atomic<std::size_t>> counter,
                                                             ConnectionFinished on_finished,
                                                             detail::ConnectionSource source) {
  auto slot = std::make_shared<ConnectionSlot>(weak_from_this(), std::move(counter), std::move(on_finished));
  slot->source = std::move(source);
  std::lock_guard lock(mutex);
  connections[slot.get()] = {};
  return slot;
}

void Host::Impl::start(UniqueFd fd, ListenerSettings settings, Route route, Peer peer,
                       std::shared_ptr<detail::ConnectionSlot> slot, std::shared_ptr<ByteBudget> websocket_budget) {
  auto family = family_of(fd.get());
  if (slot->counter()) slot->describe(++accepted_count, peer, fd.get());
  // The reactor would take a file it cannot watch (a regular file, a
  // device) as always ready: only sockets are served. The slot goes and the
  // connection is reported finished, with why.
  if (!family) {
    slot->fail(kiv::base::os_error_text(family.error()));
    return;
  }
  // The connection lives on one loop from now on.
  Strand strand = asio::make_strand(server_loop(io));
  ErrorCode error;
  Socket socket(strand);
  socket.assign(asio::generic::stream_protocol(*family, SOCK_STREAM), fd.get(), error);
  if (error) {
    slot->fail(kiv::base::os_error_text(error.value()));
    return;
  }
  fd.release();
  if (!websocket_budget) websocket_budget = budget_of(settings);
  if (!settings.peer_budgets) settings.peer_budgets = std::make_shared<PeerBudgets>(websocket_budget);
  ConnectionContext context{std::move(settings), std::move(route), std::move(peer), std::move(slot),
                            std::move(websocket_budget)};
  asio::dispatch(strand, [socket = std::move(socket), context = std::move(context)]() mutable {
    start_connection(std::move(socket), std::move(context));
  });
}

void Host::Impl::connection_ended(ConnectionSlot* slot) {
  bool none = false;
  {
    std::lock_guard lock(mutex);
    connections.erase(slot);
    none = connections.empty();
  }
  if (none) trim_soon();
  check_drained();
}

// What the connections' peers made the process hold goes back to the
// system once none is left, a moment later (their last buffers go with
// their handlers).
void Host::Impl::trim_soon() {
  if (trim_pending.exchange(true)) return;
  auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(200));
  timer->async_wait([self = shared_from_this(), timer](const ErrorCode&) {
    self->trim_pending = false;
    ::malloc_trim(0);
  });
}

void Host::Impl::check_drained() {
  std::function<void()> done;
  {
    std::lock_guard lock(mutex);
    if (!draining || !connections.empty() || !on_drained) return;
    done = std::move(on_drained);
    on_drained = nullptr;
  }
  asio::post(io, [self = shared_from_this(), done = std::move(done)] {
    if (self->grace_timer) self->grace_timer->cancel();
    done();
  });
}

namespace {

// The pending wait ends aborted, which reports the stop.
void close_listener(Host::Impl::Listener& listener) {
  std::lock_guard lock(listener.mutex);
  ErrorCode ignored;
  listener.descriptor->close(ignored);
  if (listener.pause) listener.pause->cancel();
}

}  // namespace

Host::Host(asio::io_context& io) : impl_(std::make_shared<Impl>(io)) {}

Host::~Host() { abort(); }

void Host::serve_listener(UniqueFd listening, ListenerSettings settings, Route route,
                          std::function<void(std::optional<std::string>)> on_stopped) {
  int flags = ::fcntl(listening.get(), F_GETFD);
  if (flags >= 0) ::fcntl(listening.get(), F_SETFD, flags | FD_CLOEXEC);
  auto listener = std::make_shared<Impl::Listener>();
  listener->descriptor = std::make_unique<asio::posix::stream_descriptor>(impl_->io, listening.release());
  listener->descriptor->non_blocking(true);
  listener->websocket_budget = budget_of(settings);
  if (!settings.peer_budgets) settings.peer_budgets = std::make_shared<PeerBudgets>(listener->websocket_budget);
  listener->known_sources = settings.known_sources ? settings.known_sources : std::make_shared<KnownSources>();
  listener->settings = std::move(settings);
  listener->route = std::move(route);
  listener->on_stopped = std::move(on_stopped);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->listeners.push_back(listener);
  }
  asio::post(impl_->io, [impl = impl_, listener] { impl->accept_loop(listener); });
}

void Host::serve_connection(UniqueFd socket, ListenerSettings settings, Route route, Peer peer,
                            std::function<void(std::optional<std::string>)> on_finished) {
  int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags >= 0) ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK);
  auto slot = impl_->add_slot(nullptr, std::move(on_finished));
  impl_->start(std::move(socket), std::move(settings), std::move(route), std::move(peer), std::move(slot), nullptr);
}

void Host::drain(std::chrono::milliseconds grace, std::function<void()> on_done) {
  std::vector<std::shared_ptr<Connection>> open;
  std::vector<std::shared_ptr<Impl::Listener>> listeners;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->draining = true;
    impl_->on_drained = std::move(on_done);
    listeners.swap(impl_->listeners);
    for (auto& [slot, weak] : impl_->connections)
      if (auto connection = weak.lock()) open.push_back(connection);
  }
  asio::post(impl_->io, [listeners] {
    for (auto& listener : listeners) close_listener(*listener);
  });
  for (auto& connection : open) connection->drain();
  impl_->grace_timer = std::make_unique<asio::steady_timer>(impl_->io, grace);
  impl_->grace_timer->async_wait([weak = std::weak_ptr<Impl>(impl_)](const ErrorCode& error) {
    if (error) return;
    if (auto impl = weak.lock()) impl->abort_all();
  });
  impl_->check_drained();
}

void Host::abort() { impl_->abort_all(); }

void Host::Impl::abort_all() {
  std::vector<std::shared_ptr<Connection>> open;
  std::vector<std::shared_ptr<Listener>> closing;
  {
    std::lock_guard lock(mutex);
    aborted = true;
    closing.swap(listeners);
    for (auto& [slot, weak] : connections)
      if (auto connection = weak.lock()) open.push_back(connection);
  }
  for (auto& listener : closing) asio::post(io, [listener] { close_listener(*listener); });
  for (auto& connection : open) connection->abort();
}

std::size_t Host::open_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections.size();
}

}  // namespace kiv::http
