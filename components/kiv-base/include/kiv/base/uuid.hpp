#pragma once
// 128-bit UUIDs: version 7 generation and text forms.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::base {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A new version-7 UUID: 48-bit Unix milliseconds, then random bits from
  // the system's secure generator. Ids made by one process sort in the
  // order they were made, also within one millisecond.
  static Uuid new_v7();

  // Accepts the usual text forms, hexadecimal digits in either case:
  // hyphenated (36 characters), simple (32 digits), braced "{...}" and
  // "urn:uuid:..." with the hyphenated form. Error: "invalid UUID text".
  static Result<Uuid> parse(std::string_view text);
  // Accepts only the canonical lower-case hyphenated text.
  static Result<Uuid> parse_canonical(std::string_view text);

  // Canonical lower-case hyphenated text (8-4-4-4-12).
  std::string to_string() const;
  bool is_nil() const;
  // The version nibble (7 for new_v7).
  int version() const;
  // The two variant bits of RFC 9562 (0b10 for new_v7).
  int variant_bits() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace kiv::base
