#include "kiv/tracing/value.hpp"

#include <chrono>

namespace kiv::tracing {

std::ostream& operator<<(std::ostream& out, const ValidationError& error) { return out << error.message; }

namespace detail {

base::Result<base::Uuid, ValidationError> parse_identifier(std::string_view text) {
  // Surrounding blanks are read past, then refused as non-canonical.
  std::string_view trimmed = text;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!trimmed.empty() && blank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && blank(trimmed.back())) trimmed.remove_suffix(1);
  auto uuid = base::Uuid::parse(trimmed);
  if (!uuid) return base::err(ValidationError{"identifier must be a UUID"});
  if (uuid->to_string() != text) {
    return base::err(ValidationError{"identifier must use canonical lowercase hyphenated UUID text"});
  }
  if (uuid->is_nil()) return base::err(ValidationError{"identifier must not be nil"});
  return *uuid;
}

}  // namespace detail

base::Result<Timestamp, ErrorCode> timestamp_from_epoch_offset(std::int64_t seconds, std::uint32_t nanoseconds) {
  if (seconds < 0) return base::err(ErrorCode("kiv.tracing.clock_before_epoch"));
  if (seconds > kMaxTimestampSeconds) return base::err(ErrorCode("kiv.tracing.clock_out_of_range"));
  return Timestamp{seconds, nanoseconds};
}

base::Result<Timestamp, ErrorCode> timestamp_now() {
  using namespace std::chrono;
  auto since_epoch = system_clock::now().time_since_epoch();
  auto whole = floor<seconds>(since_epoch);
  auto nanos = duration_cast<nanoseconds>(since_epoch - whole);
  return timestamp_from_epoch_offset(whole.count(), static_cast<std::uint32_t>(nanos.count()));
}

}  // namespace kiv::tracing

#include "kiv/base/sha256.hpp"

namespace kiv::tracing {

Sha256Digest Sha256Digest::of(std::string_view bytes) { return Sha256Digest(base::sha256(bytes)); }

std::string Sha256Digest::to_string() const { return base::to_hex(bytes_); }

}  // namespace kiv::tracing
