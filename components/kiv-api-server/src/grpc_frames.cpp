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
