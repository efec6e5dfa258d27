#pragma once
// A positioned JSON tree over text the strict reader has accepted (repeated
// keys kept in order), so that the typed readers can name the offending
// value's position the way the strict reader names syntax errors.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/api_proto/json.hpp"
#include "kiv/base/result.hpp"

namespace kiv::api_proto::json::detail {

struct Member;

struct Node {
  enum class Kind { Null, Bool, Integer, Float, String, Array, Object };
  Kind kind = Kind::Null;
  std::size_t begin = 0;  // index of the first byte
  std::size_t end = 0;    // one past the last byte
  std::string text;       // decoded string, or the number's token
  bool boolean = false;
  std::vector<Node> items;
  std::vector<Member> members;
};

struct Member {
  std::string key;
  std::size_t key_end = 0;  // one past the key's closing quote
  Node value;
};

// Checks the syntax with the strict reader (a syntax failure), then builds
// the tree.
base::Result<Node, ReadError> read_tree(std::string_view text);

// "invalid type: {what the node is}, expected {expected}".
std::string invalid_type(const Node& node, std::string_view expected);
// Where a failure about `node` is reported: after a scalar, just inside a
// container's opening bracket.
std::size_t error_index(const Node& node);
// " at line {} column {}" for the byte index in `text`.
std::string position(std::string_view text, std::size_t index);

}  // namespace kiv::api_proto::json::detail
