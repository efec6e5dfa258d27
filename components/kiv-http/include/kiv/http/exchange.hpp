#pragma once
// One request and its response, the same for HTTP/1.1 and HTTP/2: the head
// is fixed before the route sees it; the body is read in chunks as the route
// asks (the transport's flow control holds the client back meanwhile); the
// response is a head, a body written in chunks and optional trailers, or a
// head alone (a trailers-only answer).
//
// Every operation may be called from any thread; callbacks run on the
// connection's strand. Asio types never appear here.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace kiv::http {

enum class Protocol { http1, http2 };

// Who is at the other end of the connection.
struct Peer {
  enum class Kind { none, unix_user, tcp };
  Kind kind = Kind::none;
  uid_t uid = 0;        // unix_user: SO_PEERCRED, read at accept
  std::string address;  // tcp
  std::uint16_t port = 0;
  // tcp, on listeners that ask for it: the peer socket's owner from the
  // kernel's socket table, read at accept, or why it could not be found.
  std::optional<uid_t> tcp_uid;
  std::string tcp_uid_failure;
};

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};
using Headers = std::vector<Header>;

// The first value of `name` (names compared as lower case), if any.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);
// Every field of that name (letter case ignored), in order.
Headers headers_named(const Headers& headers, std::string_view name);

// Values the layers above attach to a request, one per type; handlers get
// them untouched. A copy shares the values. The first few are kept in place.
class Extensions {
 public:
  template <typename T>
  void insert(T value) {
    insert_shared(std::make_shared<const T>(std::move(value)));
  }
  // One value that many exchanges share (a connection's), without a copy each.
  template <typename T>
  void insert_shared(std::shared_ptr<const T> value) {
    std::shared_ptr<const void> made = std::move(value);
    if (auto* entry = find(typeid(T))) {
      entry->value = std::move(made);
      return;
    }
    if (used_ < inline_.size()) {
      inline_[used_++] = {&typeid(T), std::move(made)};
      return;
    }
    more_.push_back({&typeid(T), std::move(made)});
  }
  template <typename T>
  const T* get() const {
    auto* entry = const_cast<Extensions*>(this)->find(typeid(T));
    return entry ? static_cast<const T*>(entry->value.get()) : nullptr;
  }

 private:
  struct Entry {
    const std::type_info* type = nullptr;
    std::shared_ptr<const void> value;
  };
  Entry* find(const std::type_info& type) {
    for (std::size_t i = 0; i < used_; ++i)
      if (*inline_[i].type == type) return &inline_[i];
    for (auto& entry : more_)
      if (*entry.type == type) return &entry;
    return nullptr;
  }
  std::array<Entry, 4> inline_;
  std::size_t used_ = 0;
  std::vector<Entry> more_;
};

struct RequestHead {
  Protocol protocol = Protocol::http2;
  std::string method;
  std::string path;       // before any '?'; "/" when empty
  std::string query;      // after the '?', without it
  bool has_query = false; // the target held a '?', even with nothing after it
  std::string authority;  // :authority, else Host
  Headers headers;        // in arrival order, pseudo-headers apart
  Peer peer;
  bool upgrade = false;   // an HTTP/1.1 WebSocket upgrade request, where upgrades are allowed
};

// One step of reading a request body.
struct BodyEvent {
  enum class Kind { data, end, failed };
  Kind kind = Kind::data;
  std::string data;      // data
  Headers trailers;      // end: the request's trailers, if any
  std::string error;     // failed: "length limit exceeded", kOverBudget, "cancelled", "connection closed", ...
  // What `data` holds of the peers' budgets: given back when the last copy
  // of it goes, so a route that keeps the bytes keeps this with them.
  std::shared_ptr<void> hold{};
};

// Why a body read failed when the peers' budgets hold all they may.
inline constexpr std::string_view kOverBudget = "memory budget for peers exceeded";
// What a caller is told then (a 503, RESOURCE_EXHAUSTED).
inline constexpr std::string_view kOverBudgetMessage =
    "The server holds as much as its peers may make it hold; try again when calls under way have ended";

inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;
inline constexpr std::size_t kNoBodyLimit = static_cast<std::size_t>(-1);

class WebSocket;

class Exchange {
 public:
  virtual ~Exchange() = default;

  const RequestHead& head() const { return head_; }
  // An exchange that wraps another hands out the inner one's: what a layer
  // attaches is seen by every layer, whichever object it holds.
  virtual Extensions& extensions() { return extensions_; }

  // The most the body may hold (before the first read; default 2 MiB).
  virtual void set_body_limit(std::size_t limit) = 0;
  // The next chunk, the end (with trailers) or a failure; one read at a time.
  virtual void read_body(std::function<void(BodyEvent)> on_event) = 0;
  // Like read_body, but once the whole body has arrived, all that is left
  // of it at once: its chunks, then the end. One event otherwise.
  virtual void read_body_rest(std::function<void(std::vector<BodyEvent>)> on_events) {
    read_body([on_events = std::move(on_events)](BodyEvent event) {
      std::vector<BodyEvent> events;
      events.push_back(std::move(event));
      on_events(std::move(events));
    });
  }
  // Runs `work` where the operations of this exchange take effect at once
  // and in order (the transport's strand), so that several of them cost one
  // hop; by default, here and now.
  virtual void run(std::function<void()> work) { work(); }
  // Inside run(), with no read waiting: the whole body with its end when it
  // has all arrived, taken at once; nothing (and nothing taken) otherwise.
  virtual std::optional<std::vector<BodyEvent>> take_whole_body() { return std::nullopt; }

  // The response head. `end` sends it alone and ends the exchange (no body:
  // a trailers-only answer over gRPC).
  virtual void respond(int status, Headers headers, bool end) = 0;
  // A body chunk; `on_taken(true)` once the transport took it (flow control
  // allowing), false when the exchange ended first.
  virtual void write(std::string data, std::function<void(bool)> on_taken) = 0;
  // Ends the body, with trailers when given.
  virtual void finish(Headers trailers) = 0;
  // Ends the exchange at once (a stream reset; the connection on HTTP/1.1).
  virtual void reset() = 0;
  // Whether respond() was called: another answer can no longer be given.
  virtual bool response_begun() const { return false; }
  // Called once when the client resets the stream or leaves before the
  // response ended; at once when that already happened.
  virtual void on_cancel(std::function<void()> callback) = 0;

  // Accepts the WebSocket upgrade of this request (head().upgrade); null
  // where the transport cannot. The response of this exchange is then the
  // handshake.
  virtual std::shared_ptr<WebSocket> accept_websocket(Headers /*extra*/) { return nullptr; }

 protected:
  RequestHead head_;
  Extensions extensions_;
};

// The owner of a listener's one routing function.
using Route = std::function<void(std::shared_ptr<Exchange>)>;

// An accepted WebSocket: messages in and out, with a cap on incoming ones.
class WebSocket {
 public:
  struct Message {
    // ping and pong: a control frame that came while the read waited (the
    // WebSocket answers pings itself); the read is over, the message that
    // was being read goes on arriving for the next one.
    enum class Kind { text, binary, closed, failed, ping, pong };
    Kind kind = Kind::binary;
    std::string data;
    // What `data` holds of the budget the WebSocket's buffers are charged
    // to: given back when the last copy of it goes, so a route that keeps
    // the bytes (or what it made of them) keeps this with them.
    std::shared_ptr<void> hold;
  };
  virtual ~WebSocket() = default;
  virtual void read(std::function<void(Message)> on_message) = 0;
  // The most an incoming message may hold from the next read on; a larger
  // one fails the read and the WebSocket.
  virtual void set_message_limit(std::size_t limit) = 0;
  virtual void send(std::string data, bool binary, std::function<void(bool)> on_sent) = 0;
  // A close frame, with a status code or without one.
  virtual void close(std::optional<std::uint16_t> code) = 0;
};

}  // namespace kiv::http
