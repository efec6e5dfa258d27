#pragma once
// The gRPC message framing as the daemon exchanges it with a Runner when it
// rebuilds a call (raw invoke, WebSocket), and the Runner's terminal status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/http/exchange.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::api_server {

// Flag 0, the big-endian length, the payload; a payload of 2^32 bytes or
// more cannot be framed (nothing).
std::optional<std::string> encode_grpc_frame(std::string_view payload);

// A WebSocket ClientMessage that holds an Input and nothing else, the Input
// its payload and nothing else (as clients encode one), made into the
// payload's frame in its own memory: no copy of a large payload is made.
// None, and `message` untouched, for any other message (decode it).
std::optional<std::string> input_frame_in_place(std::string& message);

// The length in the 5-byte prefix at the front of `bytes`, once it is there.
std::optional<std::size_t> frame_length(std::string_view bytes);

// Cuts whole messages from the front of the bytes received so far.
class FrameCutter {
 public:
  enum class Step { more, message, compressed };
  void append(std::string_view bytes) { buffer_.append(bytes); }
  // `message` with the payload in `out`; `more` until a whole message is
  // there; `compressed` once 5 bytes with a flag other than 0 are there.
  Step next(std::string& out);
  std::size_t buffered() const { return buffer_.size() - start_; }
  // The length of the message being cut, once its prefix is here.
  std::optional<std::size_t> next_length() const;

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

// The Runner's `grpc-status`, from the response head, else its trailers:
// the number, or why it cannot be read ("Runner response omitted
// grpc-status", a value that is not visible ASCII, a value that is no
// signed 32-bit decimal).
kiv::base::Result<std::int32_t, std::string> runner_grpc_status(const kiv::http::Headers& head,
                                                                const kiv::http::Headers& trailers);
// Its `grpc-message`, percent-decoded: none when absent, an error text
// when it is not visible ASCII.
kiv::base::Result<std::optional<std::string>, std::string> runner_grpc_message(const kiv::http::Headers& head,
                                                                               const kiv::http::Headers& trailers);
// 1..16 as such, any other value UNKNOWN.
kiv::http::rpc::Code runner_code(std::int32_t value);

}  // namespace kiv::api_server
