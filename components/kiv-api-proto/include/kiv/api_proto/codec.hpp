#pragma once
// The one way the system turns API messages into bytes and back: a strict
// decoder whose failures read "failed to decode Protobuf message: ..." with
// the fields the failure lies in (innermost first), and an encoder that
// writes fields in number order in one pass.
//
// Generated message headers are not included here: callers include the
// `.pb.h` of the messages they use.

#include <cstddef>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace kiv::api_proto {

using Message = google::protobuf::Message;

struct DecodeError {
  // The whole text, "failed to decode Protobuf message: {context}{description}".
  std::string message;
};

// Reads one message from a complete buffer, starting from the default
// instance. Unknown fields (reserved numbers included) are dropped. On a
// failure the message is left at its default instance.
base::Status<DecodeError> decode(std::string_view bytes, Message& message);

// Decodes into an existing value: scalars replace, repeated fields append,
// present message fields merge, map entries insert or replace. On a failure
// the message is left unchanged.
base::Status<DecodeError> merge(std::string_view bytes, Message& message);

template <typename M>
base::Result<M, DecodeError> decode_as(std::string_view bytes) {
  M message;
  auto status = decode(bytes, message);
  if (!status) return base::err(std::move(status).error());
  return message;
}

// The exact number of bytes `encode` writes.
std::size_t encoded_length(const Message& message);
// Appends the encoding. Differences from the stock serializer: a float or
// double holding negative zero is written as zero (so not at all where zero
// is the default), an empty key or value inside a map entry is left out, and
// a string holding bytes that are not UTF-8 is written with each bad
// sequence replaced by U+FFFD.
void encode_to(const Message& message, std::string& out);
std::string encode(const Message& message);

// The default instance of the message's type.
const Message& default_instance(const Message& of);
// Field-by-field equality (maps compared as maps, presence respected).
bool equal(const Message& a, const Message& b);
// Deep copy of `from` into `to` (same type), replacing what `to` held.
void copy(const Message& from, Message& to);

}  // namespace kiv::api_proto
