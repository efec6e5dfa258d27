#pragma once
// A JSON tree that remembers where each value and key ends in the text, so
// that typed readers can report errors at the offending value the way the
// strict reader reports syntax errors.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"

namespace kiv::base {

struct Member;

struct Node {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::size_t begin = 0;  // index of the first byte
  std::size_t end = 0;    // index one past the last byte
  Json scalar;            // Null, Bool, Number and String
  std::vector<Node> items;
  std::vector<Member> members;
};

struct Member {
  std::string key;
  std::size_t key_end = 0;
  Node value;
};

// A failure of a typed reader; `index` counts the bytes read before it, as
// the strict reader's positions do.
struct ReadError {
  std::string message;
  std::size_t index = 0;
};

template <typename T>
using Read = Result<T, ReadError>;

// Syntax is checked by the strict reader first; a repeated key reads as
// the typed readers' "duplicate field `{}`".
Result<Node, JsonError> read_located(std::string_view text);
// The same tree with a key given more than once kept as one member per
// occurrence, in input order, for readers that judge repeated keys
// themselves (a map keeps the last value, a record refuses the repeat).
Result<Node, JsonError> read_located_keeping_repeated_keys(std::string_view text);
JsonError to_json_error(std::string_view text, const ReadError& error);

// Runs `reader` over the whole text.
template <typename T, typename Reader>
Result<T, JsonError> read_text(std::string_view text, Reader reader) {
  auto node = read_located(text);
  if (!node) return err(std::move(node).error());
  auto value = reader(node.value());
  if (!value) return err(to_json_error(text, value.error()));
  return std::move(value).value();
}

// The error points at the end of a scalar and at the opening bracket of a
// container.
std::size_t error_index(const Node& node);
ReadError invalid_type(const Node& node, std::string_view expected);
ReadError invalid_value(const Node& node, std::string_view expected);
ReadError missing_field(const Node& object, std::string_view field);
// "unknown field `k`, " then "there are no fields", "expected `a`",
// "expected `a` or `b`" or "expected one of `a`, `b`, `c`".
ReadError unknown_field(const Member& member, const std::vector<std::string_view>& fields);
ReadError invalid_length(const Node& array, std::string_view expected);
// An array form with more values than its record has fields.
ReadError trailing_elements(const Node& array, std::size_t expected);

// The index in `fields` of an object member's key, or nothing for a key
// the record does not know.
std::optional<std::size_t> field_index(const Member& member, const std::vector<std::string_view>& fields);

// Scalars. Integers must be exact integer tokens that fit the type: a
// token with a fraction or exponent is an invalid type, an integer out of
// range an invalid value, both naming the expected type ("u32", "u64",
// "i64"); a non-string is an invalid type, "a string".
Read<std::string> read_string(const Node& node);
Read<std::uint32_t> read_u32(const Node& node);
Read<std::uint64_t> read_u64(const Node& node);
Read<std::int64_t> read_i64(const Node& node);

}  // namespace kiv::base
