// Strict JSON reader. The position of an error names the offending byte
// (1-based line and byte column); at the end of the input it names the
// last byte, and after a consumed line feed column 0 of the next line.

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

#include "kiv/base/json.hpp"
#include "kiv/base/json_repeated_keys.hpp"
#include "kiv/base/utf8.hpp"

namespace kiv::base {
namespace {

struct Failure {
  std::string message;
  std::size_t index;  // position_of_index argument
};

double parse_double_c_locale(const std::string& token) {
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::strtod(token.c_str(), nullptr);
  return strtod_l(token.c_str(), nullptr, c_locale);
}

class Reader {
 public:
  Reader(std::string_view text, const JsonLimits& limits, bool keep_repeated_keys = false)
      : s_(text), limits_(limits), keep_repeated_keys_(keep_repeated_keys) {}

  Json read_document() {
    Json value = read_value();
    if (skip_whitespace()) peek_fail("trailing characters");
    return value;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  unsigned char cur() const { return static_cast<unsigned char>(s_[i_]); }

  // Fails naming the byte about to be read (or the last byte at the end).
  [[noreturn]] void peek_fail(std::string message) const {
    throw Failure{std::move(message), std::min(s_.size(), i_ + 1)};
  }
  // Fails naming the byte just consumed.
  [[noreturn]] void fail(std::string message) const { throw Failure{std::move(message), i_}; }

  // Returns whether a non-blank byte follows.
  bool skip_whitespace() {
    while (!at_end()) {
      char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return true;
      ++i_;
    }
    return false;
  }

  Json read_value() {
    if (!skip_whitespace()) peek_fail("EOF while parsing a value");
    switch (s_[i_]) {
      case 'n': ++i_; read_ident("ull"); return Json(nullptr);
      case 't': ++i_; read_ident("rue"); return Json(true);
      case 'f': ++i_; read_ident("alse"); return Json(false);
      case '"': ++i_; return Json(read_string_body());
      case '[': return read_array();
      case '{': return read_object();
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return read_number();
        peek_fail("expected value");
    }
  }

  void read_ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) fail("EOF while parsing a value");
      char c = s_[i_++];
      if (c != expected) fail("expected ident");
    }
  }

  void enter_container() {
    if (depth_ >= limits_.max_depth) peek_fail(limits_.depth_message);
    ++depth_;
  }

  Json read_array() {
    enter_container();
    ++i_;  // '['
    Json array = Json::array();
    bool first = true;
    for (;;) {
      if (!skip_whitespace()) peek_fail("EOF while parsing a list");
      char c = s_[i_];
      if (c == ']') break;
      if (!first) {
        if (c != ',') peek_fail("expected `,` or `]`");
        ++i_;
        if (!skip_whitespace()) peek_fail("EOF while parsing a value");
        if (s_[i_] == ']') peek_fail("trailing comma");
      }
      first = false;
      const bool tracked = track_path();
      if (tracked) path_.push_back(std::to_string(array.size()));
      array.get_ref<Json::array_t&>().push_back(read_value());
      if (tracked) path_.pop_back();
    }
    ++i_;  // ']'
    --depth_;
    return array;
  }

  Json read_object() {
    enter_container();
    ++i_;  // '{'
    Json object = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    std::unordered_set<std::string> keys;
    bool first = true;
    for (;;) {
      if (!skip_whitespace()) peek_fail("EOF while parsing an object");
      char c = s_[i_];
      if (c == '}') break;
      if (!first) {
        if (c != ',') peek_fail("expected `,` or `}`");
        ++i_;
        if (!skip_whitespace()) peek_fail("EOF while parsing a value");
        c = s_[i_];
        if (c == '}') peek_fail("trailing comma");
      }
      first = false;
      if (c != '"') peek_fail("key must be a string");
      ++i_;
      std::string key = read_string_body();
      const bool repeated = !keys.insert(key).second;
      if (repeated) {
        if (track_path()) {
          limits_.on_duplicate_key(path_, key);
        } else if (!keep_repeated_keys_) {
          fail("duplicate JSON object key `" + key + "`");
        }
      }
      if (!skip_whitespace()) peek_fail("EOF while parsing an object");
      if (s_[i_] != ':') peek_fail("expected `:`");
      ++i_;
      if (track_path()) path_.push_back(key);
      Json value = read_value();
      if (track_path()) path_.pop_back();
      if (repeated) {
        for (auto& member : members) {
          if (member.first == key) member.second = std::move(value);
        }
      } else {
        members.emplace_back(std::move(key), std::move(value));
      }
    }
    ++i_;  // '}'
    --depth_;
    return object;
  }

  // Reads after the opening quote up to and including the closing quote.
  std::string read_string_body() {
    std::string out;
    for (;;) {
      if (at_end()) fail("EOF while parsing a string");
      unsigned char c = cur();
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c == '\\') {
        ++i_;
        read_escape(out);
        continue;
      }
      if (c < 0x20) {
        ++i_;
        fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      std::size_t length = valid_utf8_sequence_length(s_.substr(i_));
      if (length == 0) {
        ++i_;
        fail("invalid unicode code point");
      }
      out.append(s_.substr(i_, length));
      i_ += length;
    }
  }

  void read_escape(std::string& out) {
    if (at_end()) fail("EOF while parsing a string");
    char c = s_[i_++];
    switch (c) {
      case '"': out.push_back('"'); return;
      case '\\': out.push_back('\\'); return;
      case '/': out.push_back('/'); return;
      case 'b': out.push_back('\b'); return;
      case 'f': out.push_back('\f'); return;
      case 'n': out.push_back('\n'); return;
      case 'r': out.push_back('\r'); return;
      case 't': out.push_back('\t'); return;
      case 'u': read_unicode_escape(out); return;
      default: fail("invalid escape");
    }
  }

  std::uint32_t read_hex4() {
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      fail("EOF while parsing a string");
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
      else fail("invalid escape");
      n = (n << 4) | digit;
    }
    return n;
  }

  void read_unicode_escape(std::string& out) {
    std::uint32_t n = read_hex4();
    if (n >= 0xDC00 && n <= 0xDFFF) fail("lone leading surrogate in hex escape");
    if (n >= 0xD800 && n <= 0xDBFF) {
      if (at_end()) fail("EOF while parsing a string");
      if (s_[i_] != '\\') {
        ++i_;
        fail("unexpected end of hex escape");
      }
      ++i_;
      if (at_end()) fail("EOF while parsing a string");
      if (s_[i_] != 'u') {
        ++i_;
        fail("unexpected end of hex escape");
      }
      ++i_;
      std::uint32_t low = read_hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
      n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, n);
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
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

  bool peek_digit() const { return !at_end() && s_[i_] >= '0' && s_[i_] <= '9'; }

  Json read_number() {
    std::size_t start = i_;
    bool negative = s_[i_] == '-';
    if (negative) ++i_;
    if (at_end()) fail("EOF while parsing a value");
    char first = s_[i_++];
    if (first == '0') {
      if (peek_digit()) peek_fail("invalid number");
    } else if (first >= '1' && first <= '9') {
      while (peek_digit()) ++i_;
    } else {
      fail("invalid number");
    }
    bool is_float = false;
    if (!at_end() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (!peek_digit()) peek_fail(at_end() ? "EOF while parsing a value" : "invalid number");
      while (peek_digit()) ++i_;
    }
    if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (at_end()) fail("EOF while parsing a value");
      char c = s_[i_++];
      if (c < '0' || c > '9') fail("invalid number");
      while (peek_digit()) ++i_;
    }
    std::string_view token = s_.substr(start, i_ - start);
    if (limits_.check_number) {
      if (auto message = limits_.check_number(token)) fail(std::move(*message));
    }
    if (!is_float) {
      if (negative) {
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec == std::errc() && end == token.data() + token.size()) return Json(value);
      } else {
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec == std::errc() && end == token.data() + token.size()) return Json(value);
      }
    }
    double value = parse_double_c_locale(std::string(token));
    if (value == HUGE_VAL || value == -HUGE_VAL) fail("number out of range");
    return Json(value);
  }

  bool track_path() const { return static_cast<bool>(limits_.on_duplicate_key); }

  std::string_view s_;
  const JsonLimits& limits_;
  bool keep_repeated_keys_ = false;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  std::vector<std::string> path_;
};

JsonError error_at_index(std::string_view text, const Failure& failure) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < failure.index; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return JsonError{failure.message, line, failure.index - line_start};
}

}  // namespace

std::string JsonError::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

Result<Json, JsonError> parse(std::string_view text, const JsonLimits& limits, bool keep_repeated_keys) {
  if (limits.max_bytes != 0 && text.size() > limits.max_bytes) {
    return err(JsonError{limits.size_message, 0, 0});
  }
  try {
    Reader reader(text, limits, keep_repeated_keys);
    return reader.read_document();
  } catch (const Failure& failure) {
    return err(error_at_index(text, failure));
  } catch (const std::bad_alloc&) {
    throw;  // the reader's failure, not the text's
  } catch (const std::exception& e) {
    return err(JsonError{e.what(), 0, 0});
  }
}

}  // namespace

Result<Json, JsonError> parse_json_strict(std::string_view text, const JsonLimits& limits) {
  return parse(text, limits, false);
}

Result<Json, JsonError> parse_json_keeping_repeated_keys(std::string_view text, const JsonLimits& limits) {
  return parse(text, limits, true);
}

}  // namespace kiv::base
