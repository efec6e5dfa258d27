#pragma once
// Strict JSON reading with positioned messages, and JSON writing with the
// system's number and escaping rules.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/base/result.hpp"

namespace kiv::base {

using Json = nlohmann::ordered_json;

// A reading error. `line` and `column` are 1-based and name the offending
// byte; line 0 means the error has no position (column is then 0 too).
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}", or the message alone when
  // there is no position.
  std::string to_string() const;
};

struct JsonLimits {
  // Most containers (arrays and objects) that may enclose each other;
  // the next one fails with `depth_message` at its opening bracket.
  std::size_t max_depth = 128;
  std::string depth_message = "recursion limit exceeded";
  // Largest accepted input in bytes; 0 means unlimited. A longer input
  // fails with `size_message` and no position, before any parsing.
  std::size_t max_bytes = 0;
  std::string size_message = "JSON input is too large";
  // Called with the text of every number token (already valid JSON number
  // grammar); a returned message fails the read at the token's last byte.
  std::function<std::optional<std::string>(std::string_view token)> check_number;
  // When set, a repeated object key does not fail the read: it is reported
  // here with the path of the object that holds it (member keys, and array
  // indices in decimal, from the document's root), in document order, and
  // its later value replaces the earlier one.
  std::function<void(const std::vector<std::string>& path, std::string_view key)> on_duplicate_key;
};

// Reads exactly one JSON value (RFC 8259) surrounded by optional white
// space. Rejects duplicate object keys ("duplicate JSON object key `k`")
// unless `limits.on_duplicate_key` takes them,
// invalid UTF-8, lone surrogate escapes and trailing characters.
// Integers are kept exactly: non-negative ones that fit 64 bits unsigned
// as unsigned, negative ones that fit 64 bits signed as signed; other
// integers and every token with a fraction or exponent become doubles.
// Running out of memory throws std::bad_alloc: it says nothing of the text.
Result<Json, JsonError> parse_json_strict(std::string_view text, const JsonLimits& limits = {});

// The float text rule: shortest round-trip digits; plain notation with at
// least one fractional digit when 1e-5 <= |x| < 1e16, else scientific with
// an explicit exponent sign ("1e+16", "1.5e-7"). Non-finite values give
// "null" (what the writers emit for them).
std::string format_json_number(double value);

// Compact text: no white space between tokens.
std::string to_json_compact(const Json& value);
// Two-space indentation, `"key": value`, empty containers as [] and {}.
std::string to_json_pretty(const Json& value);

// A copy whose objects, at every depth, list their members in ascending
// byte order of the keys (the canonical order of generic JSON objects).
Json with_sorted_keys(const Json& value);

// Appends `text` as a JSON string literal (quotes included). Invalid UTF-8
// sequences are written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace kiv::base
