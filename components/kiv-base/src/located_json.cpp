#include "kiv/base/located_json.hpp"

#include <limits>
#include <utility>

#include "kiv/base/serde_messages.hpp"
#include "kiv/base/json_repeated_keys.hpp"
#include "kiv/base/quote.hpp"

namespace kiv::base {
namespace {

// Walks text that the strict reader has already accepted.
class Walker {
 public:
  explicit Walker(std::string_view text) : s_(text) {}

  Node node() {
    skip_whitespace();
    Node out;
    out.begin = i_;
    char c = s_[i_];
    if (c == '{') {
      out.kind = Node::Kind::Object;
      ++i_;
      for (;;) {
        skip_whitespace();
        if (s_[i_] == '}') break;
        if (s_[i_] == ',') {
          ++i_;
          skip_whitespace();
        }
        std::size_t key_begin = i_;
        skip_string();
        Member member;
        member.key = scalar(key_begin).get<std::string>();
        member.key_end = i_;
        skip_whitespace();
        ++i_;  // ':'
        member.value = node();
        out.members.push_back(std::move(member));
      }
      ++i_;
    } else if (c == '[') {
      out.kind = Node::Kind::Array;
      ++i_;
      for (;;) {
        skip_whitespace();
        if (s_[i_] == ']') break;
        if (s_[i_] == ',') ++i_;
        out.items.push_back(node());
      }
      ++i_;
    } else if (c == '"') {
      out.kind = Node::Kind::String;
      skip_string();
      out.scalar = scalar(out.begin);
    } else {
      while (i_ < s_.size() && !is_delimiter(s_[i_])) ++i_;
      out.scalar = scalar(out.begin);
      out.kind = out.scalar.is_null()      ? Node::Kind::Null
                 : out.scalar.is_boolean() ? Node::Kind::Bool
                                           : Node::Kind::Number;
    }
    out.end = i_;
    return out;
  }

 private:
  static bool is_delimiter(char c) {
    return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\n' || c == '\t' || c == '\r';
  }
  void skip_whitespace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  void skip_string() {
    ++i_;
    while (s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    ++i_;
  }
  // The scalar token from `begin` to the current index, decoded.
  Json scalar(std::size_t begin) const {
    auto value = parse_json_strict(s_.substr(begin, i_ - begin));
    return value ? std::move(value).value() : Json();
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

constexpr std::string_view kDuplicateKeyPrefix = "duplicate JSON object key `";

std::string describe(const Node& node) {
  if (node.kind == Node::Kind::Array) return "sequence";
  if (node.kind == Node::Kind::Object) return "map";
  return serde::unexpected(node.scalar);
}

}  // namespace

Result<Node, JsonError> read_located(std::string_view text) {
  auto checked = parse_json_strict(text);
  if (!checked) {
    JsonError error = std::move(checked).error();
    if (error.message.starts_with(kDuplicateKeyPrefix)) {
      error.message = "duplicate field `" + error.message.substr(kDuplicateKeyPrefix.size());
    }
    return err(std::move(error));
  }
  return Walker(text).node();
}

Result<Node, JsonError> read_located_keeping_repeated_keys(std::string_view text) {
  auto checked = parse_json_keeping_repeated_keys(text);
  if (!checked) return err(std::move(checked).error());
  return Walker(text).node();
}

JsonError to_json_error(std::string_view text, const ReadError& error) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < error.index && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return JsonError{error.message, line, error.index - line_start};
}

std::size_t error_index(const Node& node) {
  return node.kind == Node::Kind::Array || node.kind == Node::Kind::Object ? node.begin + 1 : node.end;
}

ReadError invalid_type(const Node& node, std::string_view expected) {
  return ReadError{serde::invalid_type_described(describe(node), expected), error_index(node)};
}

ReadError missing_field(const Node& object, std::string_view field) {
  return ReadError{serde::missing_field(field), object.end};
}

ReadError unknown_field(const Member& member, const std::vector<std::string_view>& fields) {
  return ReadError{serde::unknown_field(member.key, fields), member.key_end};
}

ReadError invalid_length(const Node& array, std::string_view expected) {
  return ReadError{serde::invalid_length(array.items.size(), expected), array.end};
}

ReadError invalid_value(const Node& node, std::string_view expected) {
  return ReadError{serde::invalid_value_described(describe(node), expected), error_index(node)};
}

ReadError trailing_elements(const Node& array, std::size_t expected) {
  return ReadError{"trailing characters", array.items[expected].begin + 1};
}

std::optional<std::size_t> field_index(const Member& member, const std::vector<std::string_view>& fields) {
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (member.key == fields[k]) return k;
  }
  return std::nullopt;
}

Read<std::string> read_string(const Node& node) {
  if (node.kind != Node::Kind::String) return err(invalid_type(node, "a string"));
  return node.scalar.get<std::string>();
}

Read<std::uint64_t> read_u64(const Node& node) {
  if (node.kind != Node::Kind::Number || node.scalar.is_number_float()) return err(invalid_type(node, "u64"));
  if (node.scalar.is_number_unsigned()) return node.scalar.get<std::uint64_t>();
  if (node.scalar.get<std::int64_t>() == 0) return std::uint64_t{0};  // "-0"
  return err(invalid_value(node, "u64"));
}

Read<std::uint32_t> read_u32(const Node& node) {
  if (node.kind != Node::Kind::Number || node.scalar.is_number_float()) return err(invalid_type(node, "u32"));
  if (node.scalar.is_number_unsigned()) {
    auto value = node.scalar.get<std::uint64_t>();
    if (value <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(value);
  } else if (node.scalar.get<std::int64_t>() == 0) {
    return std::uint32_t{0};  // "-0"
  }
  return err(invalid_value(node, "u32"));
}

Read<std::int64_t> read_i64(const Node& node) {
  if (node.kind != Node::Kind::Number || node.scalar.is_number_float()) return err(invalid_type(node, "i64"));
  if (node.scalar.is_number_unsigned()) {
    auto value = node.scalar.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return err(invalid_value(node, "i64"));
    }
    return static_cast<std::int64_t>(value);
  }
  return node.scalar.get<std::int64_t>();
}

}  // namespace kiv::base
