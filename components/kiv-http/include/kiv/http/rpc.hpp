#pragma once
// gRPC over the host's exchanges: statuses, metadata, the 5-byte framing with
// its limits and texts, one call's reading and answering, the servers of
// services and the router that mounts them by path prefix.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/http/exchange.hpp"

namespace kiv::http::rpc {

enum class Code : std::uint32_t {
  ok = 0,
  cancelled = 1,
  unknown = 2,
  invalid_argument = 3,
  deadline_exceeded = 4,
  not_found = 5,
  already_exists = 6,
  permission_denied = 7,
  resource_exhausted = 8,
  failed_precondition = 9,
  aborted = 10,
  out_of_range = 11,
  unimplemented = 12,
  internal = 13,
  unavailable = 14,
  data_loss = 15,
  unauthenticated = 16,
};

struct Status {
  Code code = Code::ok;
  std::string message;
  std::optional<std::string> details;  // grpc-status-details-bin, as bytes
  Headers metadata;                    // sent with the status

  bool ok() const { return code == Code::ok; }
  static Status with(Code code, std::string message) { return {code, std::move(message), std::nullopt, {}}; }
};

// Every header of the request (and, for unary and server-streaming calls,
// its trailers), in arrival order; `-bin` values as sent.
class Metadata {
 public:
  Metadata() = default;
  explicit Metadata(Headers fields) : fields_(std::move(fields)) {}
  const Headers& fields() const { return fields_; }
  void append(const Headers& more) { fields_.insert(fields_.end(), more.begin(), more.end()); }
  std::optional<std::string_view> get(std::string_view name) const { return find_header(fields_, name); }
  // A `-bin` value decoded from base64, padded or not.
  std::optional<std::string> get_bin(std::string_view name) const;

 private:
  Headers fields_;
};

inline constexpr std::size_t kDefaultDecodingLimit = 4 * 1024 * 1024;
// Where a server's decoding limit is "the largest size": 256 MiB, about
// twice a 7680 x 4320 RGBA frame.
inline constexpr std::size_t kLargestDecodingLimit = 256 * 1024 * 1024;
inline constexpr std::size_t kNoEncodingLimit = static_cast<std::size_t>(-1);

struct Limits {
  std::size_t decoding = kDefaultDecodingLimit;
  std::size_t encoding = kNoEncodingLimit;
};

// Texts and encodings of the wire.
std::string percent_encode(std::string_view message);
std::string base64_unpadded(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
// OUT_OF_RANGE over the encoding limit, RESOURCE_EXHAUSTED over 4 GiB - 1.
std::optional<Status> check_encoded_length(std::size_t length, std::size_t limit);
// The 5-byte prefix of an uncompressed message.
std::string frame_prefix(std::size_t length);

// A thread-safe, once-only cancellation signal.
class CancellationToken {
 public:
  bool cancelled() const { return cancelled_.load(); }
  // Runs `callback` once when cancelled, at once when it already is.
  void on_cancel(std::function<void()> callback);
  void cancel();

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> callbacks_;
};

// One item of a request stream.
struct Frame {
  enum class Kind { message, end, failed };
  Kind kind = Kind::end;
  std::string bytes;  // message
  Status status;      // failed
};

// One call: the request stream read frame by frame, the response written as
// headers, framed messages and a status. Thread-safe.
class ServerCall : public std::enable_shared_from_this<ServerCall> {
 public:
  ServerCall(std::shared_ptr<Exchange> exchange, Limits limits);

  const Metadata& metadata() const { return metadata_; }
  void add_trailers(const Headers& trailers) { metadata_.append(trailers); }
  Extensions& extensions() { return exchange_->extensions(); }
  const Limits& limits() const { return limits_; }
  const std::shared_ptr<CancellationToken>& cancellation() const { return token_; }
  const std::shared_ptr<Exchange>& exchange() const { return exchange_; }

  // The status a `grpc-encoding` other than identity gets, if it has one.
  std::optional<Status> check_encoding() const;

  // The next message (framing rules and decoding limit), the end with the
  // request's trailers in `status.metadata`, or a failure status. One read
  // at a time.
  void read(std::function<void(Frame)> on_frame);

  // Response metadata as headers (reserved names left out); implied by the
  // first message.
  void send_headers(Headers metadata = {});
  // One message, framed; `on_taken(false)` when the call is over. A message
  // over the encoding limit ends the call with that status instead.
  void send(std::string message, std::function<void(bool)> on_taken = {});
  // Ends the call: trailers after a response, else a trailers-only answer.
  void finish(const Status& status);
  bool finished() const;

 private:
  bool take_frame(Frame& out);
  void pull(std::function<void(Frame)> on_frame);

  std::shared_ptr<Exchange> exchange_;
  Limits limits_;
  Metadata metadata_;
  std::shared_ptr<CancellationToken> token_ = std::make_shared<CancellationToken>();

  mutable std::mutex mutex_;
  std::string pending_;
  std::vector<std::shared_ptr<void>> pending_holds_;  // what pending_ holds of the peers' budgets
  bool body_ended_ = false;
  Headers body_trailers_;
  std::optional<Status> read_failure_;
  bool headers_sent_ = false;
  bool finished_ = false;
};

// The answer of a call whose handling ran out of memory: RESOURCE_EXHAUSTED
// with kOutOfMemory, else (when even that cannot be sent) a stream reset.
inline constexpr const char* kOutOfMemory = "the server ran out of memory serving the call";
void answer_out_of_memory(ServerCall& call) noexcept;

// Runs a step of a call's handling; an allocation failure answers the call
// instead of leaving it unanswered.
template <typename Step>
void answering_exhaustion(ServerCall& call, Step&& step) noexcept {
  try {
    step();
  } catch (const std::bad_alloc&) {
    answer_out_of_memory(call);
  }
}

// The answer to a path that names no method: HTTP 200, grpc-status 12,
// content-type application/grpc, no message, empty body; the body unread.
void answer_unknown_method(Exchange& exchange);

// A service's server: its methods by exact path and its two limits. Copies
// share the handler.
class ServiceServer {
 public:
  enum class Shape { unary, server_streaming, bidirectional };
  struct Method {
    std::string path;  // "/package.Service/Method"
    Shape shape = Shape::unary;
    std::function<void(std::shared_ptr<ServerCall>)> start;
  };

  ServiceServer(std::string service_name, Limits limits) : name_(std::move(service_name)), limits_(limits) {}
  virtual ~ServiceServer() = default;

  const std::string& service_name() const { return name_; }
  const Limits& limits() const { return limits_; }
  const std::vector<Method>& methods() const { return methods_; }

  // Method selection on the path (query already apart), byte for byte; no
  // check of the HTTP method or the content type.
  void serve(const std::shared_ptr<Exchange>& exchange) const;

 protected:
  void set_decoding_limit(std::size_t limit) { limits_.decoding = limit; }
  void set_encoding_limit(std::size_t limit) { limits_.encoding = limit; }
  void add_method(Method method) { methods_.push_back(std::move(method)); }

 private:
  std::string name_;
  Limits limits_;
  std::vector<Method> methods_;
};

// Mounts servers by their prefix "/<service>/", which a path must follow
// with at least one more character; other paths go to the fallback or get
// the unknown-method answer.
class Router {
 public:
  void mount(std::shared_ptr<const ServiceServer> server);
  void set_fallback(Route fallback) { fallback_ = std::move(fallback); }
  // True when the path names a mounted service.
  bool serves(std::string_view path) const;
  void route(const std::shared_ptr<Exchange>& exchange) const;
  // The names of the mounted services, in mount order.
  std::vector<std::string> service_names() const;

 private:
  std::vector<std::shared_ptr<const ServiceServer>> servers_;
  Route fallback_;
};

}  // namespace kiv::http::rpc
