#pragma once
// Small value types of the trace model: identifiers, timestamps, attributes,
// naming texts, byte lengths and digests.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kiv/base/result.hpp"
#include "kiv/base/uuid.hpp"

namespace kiv::tracing {

// The error of every checking constructor and parser of the trace model.
// Holds a fixed message.
struct ValidationError {
  std::string_view message;

  const std::string_view& to_string() const { return message; }
  friend bool operator==(const ValidationError&, const ValidationError&) = default;
};
std::ostream& operator<<(std::ostream& out, const ValidationError& error);

namespace detail {
base::Result<base::Uuid, ValidationError> parse_identifier(std::string_view text);
}  // namespace detail

// A non-nil UUID written as canonical lower-case hyphenated text. Each Tag
// makes a distinct, non-interchangeable identifier type.
template <typename Tag>
class TraceId {
 public:
  // A fresh version-7 identifier.
  static TraceId generate() { return TraceId(base::Uuid::new_v7()); }

  static base::Result<TraceId, ValidationError> from_str(std::string_view text) {
    auto uuid = detail::parse_identifier(text);
    if (!uuid) return base::err(uuid.error());
    return TraceId(*uuid);
  }

  const base::Uuid& uuid() const { return uuid_; }
  std::string to_string() const { return uuid_.to_string(); }

  friend auto operator<=>(const TraceId&, const TraceId&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TraceId& id) { return out << id.to_string(); }

 private:
  explicit TraceId(const base::Uuid& uuid) : uuid_(uuid) {}
  base::Uuid uuid_;
};

struct RunIdTag {};
struct SpanIdTag {};
struct EventIdTag {};
struct ArtifactIdTag {};
using RunId = TraceId<RunIdTag>;
using SpanId = TraceId<SpanIdTag>;
using EventId = TraceId<EventIdTag>;
using ArtifactId = TraceId<ArtifactIdTag>;

// Free text that names something; built from any text without checks.
template <typename Tag>
class Text {
 public:
  Text() = default;
  Text(std::string text) : text_(std::move(text)) {}
  Text(std::string_view text) : text_(text) {}
  Text(const char* text) : text_(text) {}

  const std::string& str() const { return text_; }
  friend auto operator<=>(const Text&, const Text&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.text_; }

 private:
  std::string text_;
};

using ArtifactPurpose = Text<struct ArtifactPurposeTag>;
using ContentType = Text<struct ContentTypeTag>;
using ErrorCode = Text<struct ErrorCodeTag>;
using EventName = Text<struct EventNameTag>;
using SpanName = Text<struct SpanNameTag>;

using ByteLength = std::uint64_t;

// A point in wall-clock time since the Unix epoch.
struct Timestamp {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// Largest whole second count a double holds exactly (2^53 - 1).
inline constexpr std::int64_t kMaxTimestampSeconds = 9007199254740991;

// Builds a timestamp from a signed offset to the epoch given as whole seconds
// (floor) plus nanoseconds in 0..999999999; the clock reading behind it.
base::Result<Timestamp, ErrorCode> timestamp_from_epoch_offset(std::int64_t seconds, std::uint32_t nanoseconds);
// The current wall-clock time.
base::Result<Timestamp, ErrorCode> timestamp_now();

// An attribute value: boolean, integer, float or string (in this order).
using AttributeValue = std::variant<bool, std::int64_t, double, std::string>;
// Keys kept in ascending byte order.
using Attributes = std::map<std::string, AttributeValue>;

// The 32 bytes of a SHA-256 digest; prints as 64 lower-case hex digits.
class Sha256Digest {
 public:
  Sha256Digest() = default;
  explicit Sha256Digest(const std::array<std::uint8_t, 32>& bytes) : bytes_(bytes) {}

  static Sha256Digest of(std::string_view bytes);

  const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
  std::string to_string() const;
  friend bool operator==(const Sha256Digest&, const Sha256Digest&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Sha256Digest& digest) {
    return out << digest.to_string();
  }

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

}  // namespace kiv::tracing
