#include "kiv/api_server/grpc_frames.hpp"

#include "kiv/api_server/rest_error.hpp"
#include "kiv/base/parse_int.hpp"
#include "kiv/http/rpc_client.hpp"

namespace kiv::api_server {

using kiv::http::Headers;

std::optional<std::string> encode_grpc_frame(std::string_view payload) {
  if (payload.size() > 0xFFFFFFFFu) return std::nullopt;
  std::string frame = kiv::http::rpc::frame_prefix(payload.size());
  frame.append(payload);
  return frame;
}

namespace {

// A base-128 varint at `at` (advanced past it); none when it runs past the
// end or over ten bytes.
std::optional<std::uint64_t> read_varint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 70 && at < bytes.size(); shift += 7) {
    auto byte = static_cast<unsigned char>(bytes[at++]);
    value |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80u) == 0) return value;
  }
  return std::nullopt;
}

// A length-delimited field `tag` at `at` that runs exactly to the end.
bool field_to_end(std::string_view bytes, std::size_t& at, unsigned char tag) {
  if (at >= bytes.size() || static_cast<unsigned char>(bytes[at]) != tag) return false;
  ++at;
  auto length = read_varint(bytes, at);
  return length && *length == bytes.size() - at;
}

}  // namespace

std::optional<std::string> input_frame_in_place(std::string& message) {
  constexpr unsigned char kInputField = (2 << 3) | 2;    // ClientMessage.input
  constexpr unsigned char kPayloadField = (1 << 3) | 2;  // Input.payload
  std::size_t at = 0;
  if (!field_to_end(message, at, kInputField) || !field_to_end(message, at, kPayloadField)) return std::nullopt;
  const std::size_t payload = message.size() - at;
  // The prefix overwrites the end of the envelope; a short envelope (a
  // payload under 128 bytes) leaves no room for it.
  if (at < 5 || payload > 0xFFFFFFFFu) return std::nullopt;
  const std::string prefix = kiv::http::rpc::frame_prefix(payload);
  message.replace(at - 5, 5, prefix);
  message.erase(0, at - 5);
  return std::move(message);
}

std::optional<std::size_t> frame_length(std::string_view frame) {
  if (frame.size() < 5) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
  return (std::size_t{bytes[1]} << 24) | (std::size_t{bytes[2]} << 16) | (std::size_t{bytes[3]} << 8) |
         std::size_t{bytes[4]};
}

std::optional<std::size_t> FrameCutter::next_length() const {
  return frame_length(std::string_view(buffer_).substr(start_));
}

FrameCutter::Step FrameCutter::next(std::string& out) {
  std::size_t available = buffer_.size() - start_;
  if (available < 5) return Step::more;
  if (buffer_[start_] != 0) return Step::compressed;
  std::size_t length = *next_length();
  if (available - 5 < length) return Step::more;
  out.assign(buffer_, start_ + 5, length);
  start_ += 5 + length;
  // Keep the buffer small: drop what was cut once it is most of it.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return Step::message;
}

namespace {

std::optional<std::string_view> from_either(const Headers& head, const Headers& trailers, std::string_view name) {
  if (auto value = kiv::http::find_header(head, name)) return value;
  return kiv::http::find_header(trailers, name);
}

}  // namespace

kiv::base::Result<std::int32_t, std::string> runner_grpc_status(const Headers& head, const Headers& trailers) {
  auto value = from_either(head, trailers, "grpc-status");
  if (!value) return kiv::base::err("Runner response omitted grpc-status");
  if (!is_visible_ascii(*value)) return kiv::base::err(std::string(kHeaderNotVisibleAscii));
  auto number = kiv::base::parse_i32(*value);
  if (!number) return kiv::base::err(number.error());
  return *number;
}

kiv::base::Result<std::optional<std::string>, std::string> runner_grpc_message(const Headers& head,
                                                                               const Headers& trailers) {
  auto value = from_either(head, trailers, "grpc-message");
  if (!value) return std::optional<std::string>();
  if (!is_visible_ascii(*value)) return kiv::base::err(std::string(kHeaderNotVisibleAscii));
  return std::optional<std::string>(kiv::http::rpc::percent_decode(*value));
}

kiv::http::rpc::Code runner_code(std::int32_t value) {
  if (value >= 1 && value <= 16) return static_cast<kiv::http::rpc::Code>(value);
  return kiv::http::rpc::Code::unknown;
}

}  // namespace kiv::api_server
