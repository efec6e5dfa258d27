#pragma once
// The JSON form of the daemon messages (kiv.api.daemon.v1) that the REST
// gateway speaks: responses and records written, requests read from a JSON
// body or a URL query string. Not the published proto3 JSON mapping: absent
// messages are written as null, zero values are left out field by field,
// Durations and Timestamps have their own texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace kiv::api_proto::json {

// Malformed JSON, a body that ends early or holds more than one value is a
// syntax failure; everything the JSON form itself refuses (unknown or
// repeated properties, wrong types, enum, Duration and integer texts) is a
// data failure.
enum class ReadFailure { Syntax, Data };

struct ReadError {
  // The whole text: "{path}: {message} at line {l} column {c}" for bodies
  // (no path at the top level), "{path}: {message}" for query strings.
  std::string message;
  ReadFailure kind = ReadFailure::Data;
};

// Appends the compact JSON form of a daemon message. The only failure is a
// Timestamp without a text: "negative nanos in Timestamp", "timestamp out
// of range".
base::Status<std::string> write(const google::protobuf::Message& message, std::string& out);

// Reads a request (or a reference) from a whole JSON body: an object, or an
// array holding the fields in declaration order.
base::Status<ReadError> read_body(std::string_view body, google::protobuf::Message& request);

// Reads a request from a URL query string ("a=b&c=d", percent escapes and
// '+' decoded); names match exactly, values are text.
base::Status<ReadError> read_query(std::string_view query, google::protobuf::Message& request);

// The enum converters. Writing: the value's name as a JSON string when the
// number has one, else the number.
std::string device_platform(std::int32_t number);
std::string run_phase(std::int32_t number);
std::string runner_lifecycle(std::int32_t number);

// Reading, from one JSON value's text (for example "\"RUN_OUTCOME_FAILED\""
// or "2"): a name of the enum or a 32-bit integer. Failures are data
// failures without path or position.
base::Result<std::int32_t, std::string> run_outcome(std::string_view json_value);
base::Result<std::int32_t, std::string> runner_lifecycle(std::string_view json_value);

// The Duration and Timestamp texts.
std::string duration_text(std::int64_t seconds, std::int32_t nanos);
base::Result<std::string> timestamp_text(std::int64_t seconds, std::int32_t nanos);
// Reads a Duration text (without the JSON quotes) into seconds and nanos.
struct DurationValue {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
};
base::Result<DurationValue> parse_duration(std::string_view text);

}  // namespace kiv::api_proto::json
