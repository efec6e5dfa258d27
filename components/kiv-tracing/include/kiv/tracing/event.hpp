#pragma once
// Event schemas and strict, canonical JSON event payloads.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::tracing {

inline constexpr std::size_t kMaxEventJsonBytes = 65536;
inline constexpr std::size_t kMaxEventJsonDepth = 128;
inline constexpr std::int64_t kMaxExactJsonInteger = 9007199254740991;

class EventSchema {
 public:
  // Error: "event schema version must be non-zero".
  static base::Result<EventSchema, ValidationError> create(EventName name, std::uint32_t version);

  const EventName& name() const { return name_; }
  std::uint32_t version() const { return version_; }
  friend bool operator==(const EventSchema&, const EventSchema&) = default;

 private:
  EventSchema(EventName name, std::uint32_t version) : name_(std::move(name)), version_(version) {}
  EventName name_;
  std::uint32_t version_;
};

void append_json(std::string& out, const EventSchema& schema);

struct JsonPayloadError {
  std::string message;

  // The JSON reader's message.
  static JsonPayloadError json(const base::JsonError& error) { return {error.to_string()}; }
  static JsonPayloadError serialization(std::string_view detail) {
    return {"event payload serialization failed: " + std::string(detail)};
  }
  const std::string& to_string() const { return message; }
};
std::ostream& operator<<(std::ostream& out, const JsonPayloadError& error);

// An event payload type names its event and schema version and converts to
// base::Json (an ADL to_json):
//   static constexpr std::string_view kEventName; static constexpr std::uint32_t kSchemaVersion;
template <typename T>
concept EventPayload = requires(const T& payload) {
  { T::kEventName } -> std::convertible_to<std::string_view>;
  { T::kSchemaVersion } -> std::convertible_to<std::uint32_t>;
  base::Json(payload);
};

// The canonical compact JSON text of one strictly checked value: unique
// keys in ascending byte order, integers within +-(2^53 - 1), finite floats,
// at most 128 nested containers and 65536 bytes.
class JsonPayload {
 public:
  static base::Result<JsonPayload, JsonPayloadError> from_slice(std::string_view bytes);

  // Writes a payload record compactly, then reads it back through from_slice.
  template <typename T>
  static base::Result<JsonPayload, JsonPayloadError> encode(const T& record) {
    std::string text;
    try {
      text = base::to_json_compact(base::Json(record));
    } catch (const std::exception& error) {
      return base::err(JsonPayloadError::serialization(error.what()));
    }
    return from_slice(text);
  }

  const std::string& text() const { return text_; }
  friend bool operator==(const JsonPayload&, const JsonPayload&) = default;

 private:
  explicit JsonPayload(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace kiv::tracing
