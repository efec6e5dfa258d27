#include "json_tree.hpp"

#include <cstdlib>

#include "kiv/base/json.hpp"
#include "kiv/base/json_repeated_keys.hpp"
#include "kiv/base/quote.hpp"

namespace kiv::api_proto::json::detail {
namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Walks text that the strict reader has already accepted, so it trusts the
// grammar and only records positions and values.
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
        Member member;
        member.key = string();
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
      out.text = string();
    } else if (c == 't' || c == 'f') {
      out.kind = Node::Kind::Bool;
      out.boolean = c == 't';
      i_ += out.boolean ? 4 : 5;
    } else if (c == 'n') {
      out.kind = Node::Kind::Null;
      i_ += 4;
    } else {
      std::size_t start = i_;
      bool fraction = false;
      while (i_ < s_.size() && !is_delimiter(s_[i_])) {
        if (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E') fraction = true;
        ++i_;
      }
      out.text = std::string(s_.substr(start, i_ - start));
      out.kind = fraction ? Node::Kind::Float : Node::Kind::Integer;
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
  std::uint32_t hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s_[i_++];
      v = v * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    return v;
  }
  // A string token from its opening quote, decoded; leaves i_ after it.
  std::string string() {
    ++i_;
    std::string out;
    for (;;) {
      std::size_t run = i_;
      while (s_[i_] != '"' && s_[i_] != '\\') ++i_;
      out.append(s_.substr(run, i_ - run));
      if (s_[i_] == '"') break;
      ++i_;  // backslash
      char e = s_[i_++];
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            i_ += 2;  // "\u" of the low half, which the strict reader checked
            std::uint32_t low = hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: out.push_back(e); break;  // '"', '\\', '/'
      }
    }
    ++i_;
    return out;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

base::Result<Node, ReadError> read_tree(std::string_view text) {
  auto checked = base::parse_json_keeping_repeated_keys(text);
  if (!checked) return base::err(ReadError{checked.error().to_string(), ReadFailure::Syntax});
  return Walker(text).node();
}

std::string invalid_type(const Node& node, std::string_view expected) {
  std::string what;
  switch (node.kind) {
    case Node::Kind::Null: what = "null"; break;
    case Node::Kind::Bool: what = std::string("boolean `") + (node.boolean ? "true" : "false") + "`"; break;
    case Node::Kind::Integer: {
      // Integers beyond 64 bits read as floating point, as the strict reader keeps them.
      auto parsed = base::parse_json_strict(node.text);
      if (parsed && parsed.value().is_number_float()) {
        what = "floating point `" + base::format_json_number(parsed.value().get<double>()) + "`";
      } else {
        what = "integer `" + node.text + "`";
      }
      break;
    }
    case Node::Kind::Float:
      what = "floating point `" + base::format_json_number(std::strtod(node.text.c_str(), nullptr)) + "`";
      break;
    case Node::Kind::String: what = "string " + base::debug_quote(node.text); break;
    case Node::Kind::Array: what = "sequence"; break;
    case Node::Kind::Object: what = "map"; break;
  }
  return "invalid type: " + what + ", expected " + std::string(expected);
}

std::size_t error_index(const Node& node) {
  return node.kind == Node::Kind::Array || node.kind == Node::Kind::Object ? node.begin + 1 : node.end;
}

std::string position(std::string_view text, std::size_t index) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

}  // namespace kiv::api_proto::json::detail
