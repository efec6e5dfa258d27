#pragma once
// HTTP/2 client sessions: one connection over a connected stream socket (a
// socket pair's end, a dialled Unix or TCP connection), many concurrent
// streams on it, flow control both ways bounded by the windows.
//
// Every operation may be called from any thread; callbacks run on the
// session's strand. Asio types never appear here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/unique_fd.hpp"
#include "kiv/http/exchange.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::http {

struct ClientSettings {
  std::string authority = "localhost";  // :authority of every request
  std::int32_t stream_window = 1 << 20;
  std::int32_t connection_window = 16 << 20;
  std::size_t max_header_list = 64 * 1024;
};

struct OutgoingRequest {
  OutgoingRequest() = default;
  OutgoingRequest(std::string request_method, std::string request_path, Headers request_headers = {})
      : method(std::move(request_method)), path(std::move(request_path)), headers(std::move(request_headers)) {}

  std::string method = "POST";
  std::string path;  // with its query, if any
  Headers headers;   // no pseudo-headers
  // Instead of the three above: a request head taken as outgoing_request
  // would copy it, read only as the request goes out (no copy); `from`
  // holds it, unchanged, until then.
  std::shared_ptr<const RequestHead> from;
  bool (*leave_out)(const Header& field) = nullptr;
};

// One step of reading a response: the head, body chunks, the end with the
// trailers; or a failure at any point.
struct ResponseEvent {
  enum class Kind { head, data, end, failed };
  Kind kind = Kind::head;
  int status = 0;       // head
  Headers headers;      // head: response headers; end: trailers
  bool ended = false;   // head: nothing follows (a head alone, gRPC's trailers-only answer)
  std::string data;     // data
  std::string error;    // failed
};

class ClientStream {
 public:
  virtual ~ClientStream() = default;
  // The next response event; one read at a time. Data leaves the windows
  // only as it is read here.
  virtual void read(std::function<void(ResponseEvent)> on_event) = 0;
  // Like read, but once the whole response has arrived, all that is left
  // of it at once: the head, the body, then the end. One event otherwise.
  virtual void read_rest(std::function<void(std::vector<ResponseEvent>)> on_events) {
    read([on_events = std::move(on_events)](ResponseEvent event) {
      std::vector<ResponseEvent> events;
      events.push_back(std::move(event));
      on_events(std::move(events));
    });
  }
  // Runs `work` on the session's strand, where the operations of this
  // stream take effect at once and in order; by default, here and now.
  virtual void run(std::function<void()> work) { work(); }
  // A request body chunk; `on_taken(true)` once the transport took it (flow
  // control allowing), false when the stream ended first.
  virtual void write(std::string data, std::function<void(bool)> on_taken) = 0;
  // Ends the request body, with trailers when given.
  virtual void finish(Headers trailers) = 0;
  // Resets the stream (CANCEL); a pending read fails with "cancelled".
  virtual void cancel() = 0;
};

class ClientSession {
 public:
  // Adopts `socket` at once and sends the preface. `on_ended` runs once with
  // the reason when the connection ends: the peer closed it, an I/O or
  // protocol error, or close().
  static std::shared_ptr<ClientSession> start(boost::asio::io_context& io, kiv::base::UniqueFd socket,
                                              ClientSettings settings, std::function<void(std::string)> on_ended);
  virtual ~ClientSession() = default;

  // `on_ready(nullopt)` once the prefaces and settings have been exchanged;
  // the failure when the connection ends first or `timeout` passes.
  virtual void when_ready(std::chrono::milliseconds timeout,
                          std::function<void(std::optional<std::string>)> on_ready) = 0;
  // True once the prefaces and settings have been exchanged, until the
  // connection ends: a caller may then open streams without waiting.
  virtual bool ready() const { return false; }
  // Whether the calling thread runs the session's loop: a stream opened
  // from here stays on this thread.
  virtual bool on_this_thread() const { return false; }
  // Opens a stream with the request head; its body follows through write()
  // and finish(). On an ended session the stream fails at once.
  virtual std::shared_ptr<ClientStream> open(OutgoingRequest request) = 0;
  // The same, then `then` runs on the session's strand right after the
  // request went in: what it does with the stream (its body, its first
  // read) costs no further hop, and goes out with the head.
  virtual std::shared_ptr<ClientStream> open(OutgoingRequest request,
                                             std::function<void(const std::shared_ptr<ClientStream>&)> then) {
    auto stream = open(std::move(request));
    stream->run([stream, then = std::move(then)] { then(stream); });
    return stream;
  }
  // Closes the socket; open streams fail with "session closed".
  virtual void close() = 0;
  // The same, with the reason the open streams fail with and ended() gives.
  virtual void close(std::string reason) = 0;
  // Sends an HTTP/2 PING: `on_answer(true)` once the peer acknowledged it,
  // false when the connection ended first. Runs on the session's strand.
  virtual void ping(std::function<void(bool)> on_answer) = 0;
  // Why the session ended, once it has.
  virtual std::optional<std::string> ended() const = 0;
  // Runs `callback` on the session's strand after `delay`; the returned
  // function cancels it.
  virtual std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
};

class Relay;

// What a relay (see forward) tells its owner, and how the owner cuts it.
class ForwardHooks {
 public:
  virtual ~ForwardHooks() = default;
  // A failure before the response head went out, with the transport's
  // text: answers the exchange itself.
  virtual void failed(const std::string& failure) = 0;
  // The relay is over, once: the response ended (or a head alone went
  // out), the caller left or reset, or the backend failed (then with the
  // transport's text, after failed()). What only the relay needed is
  // released here.
  virtual void done(const std::optional<std::string>& failure) { (void)failure; }
  // The trailers that end the caller's response for a failure after its
  // head went out; none resets the caller's stream.
  virtual std::optional<Headers> late_trailers(const std::string& failure) {
    (void)failure;
    return std::nullopt;
  }
  // The response waits for the caller to take a piece the backend gave
  // (true), the caller took it (false); on the exchange's strand.
  virtual void caller_turn(bool waiting) { (void)waiting; }

  // Cuts the relay short, from any thread: the backend's stream is reset
  // and the caller's response ends as for a backend failure with the text
  // "cancelled"; nothing once the relay is over. Before the relay begins,
  // it begins cut.
  void cut_relay();

 private:
  friend void forward(std::shared_ptr<Exchange>, const std::shared_ptr<ClientSession>&, OutgoingRequest,
                      std::shared_ptr<ForwardHooks>);
  std::mutex mutex_;
  std::weak_ptr<Relay> relay_;
  bool begun_ = false;
  bool cut_early_ = false;
};

// Relays a server-side request to a new stream of `session` without
// decoding it: `request` goes as given (see outgoing_request), body chunks
// both ways as they arrive and as the other side takes them; the response
// head, trailers and a head alone return unchanged; cancellation crosses
// both ways. The relay holds `hooks` until it is over.
void forward(std::shared_ptr<Exchange> exchange, const std::shared_ptr<ClientSession>& session, OutgoingRequest request,
             std::shared_ptr<ForwardHooks> hooks);

// The same with functions: a failure before the response head went out
// goes to `on_failure`; `on_done` is dropped right after it ran, so what it
// holds is released then; a failure after the head ends the caller's
// response with the trailers `late_trailers` gives, or resets the caller's
// stream when there is none. The function returned cuts the relay short
// (see ForwardHooks::cut_relay); it holds the relay weakly.
std::function<void()> forward(std::shared_ptr<Exchange> exchange, const std::shared_ptr<ClientSession>& session,
                              OutgoingRequest request, std::function<void(std::string)> on_failure,
                              std::function<void(std::optional<std::string>)> on_done = {},
                              std::function<Headers(const std::string&)> late_trailers = {},
                              std::function<void(bool)> caller_turn = {});

// The exchange's request as it came: method, path with query, headers in
// order, less those HTTP/2 forbids (connection-specific ones, `host`, `te`
// other than "trailers") and those `leave_out` names.
OutgoingRequest outgoing_request(const RequestHead& head, bool (*leave_out)(const Header& field) = nullptr);
// The same request, borrowed from the head `from` holds.
OutgoingRequest borrowed_request(std::shared_ptr<const RequestHead> from,
                                 bool (*leave_out)(const Header& field) = nullptr);
// Whether outgoing_request leaves the field out of every request.
bool hop_by_hop(const Header& field);

}  // namespace kiv::http
