#pragma once
// A JSON tree that remembers where each value and key ends in the text, so
// that typed readers can report errors at the offending value the way the
// strict reader reports syntax errors.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"

namespace kiv::driver_overlay_common::json_detail {

struct Member;

struct Node {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::size_t begin = 0;  // index of the first byte
  std::size_t end = 0;    // index one past the last byte
  kiv::base::Json scalar;  // Null, Bool, Number and String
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
using Read = kiv::base::Result<T, ReadError>;

// Syntax is checked by the strict reader first; a repeated key reads as
// the typed readers' "duplicate field `{}`".
kiv::base::Result<Node, kiv::base::JsonError> read_located(std::string_view text);
kiv::base::JsonError to_json_error(std::string_view text, const ReadError& error);

// The error points at the end of a scalar and at the opening bracket of a
// container.
std::size_t error_index(const Node& node);
ReadError invalid_type(const Node& node, std::string_view expected);
ReadError missing_field(const Node& object, std::string_view field);
ReadError unknown_field(const Member& member, const std::vector<std::string_view>& fields);
ReadError invalid_length(const Node& array, std::string_view expected);

}  // namespace kiv::driver_overlay_common::json_detail
