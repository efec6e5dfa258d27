#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/json.hpp"
#include "kiv/base/json_repeated_keys.hpp"
#include "kiv/base/quote.hpp"

namespace kiv::base {
namespace {

struct ErrorCase {
  std::string input;
  std::string expected;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << debug_quote(c.input); }

class JsonReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonReaderErrors, ReportsMessageAndPosition) {
  const auto& c = GetParam();
  auto parsed = parse_json_strict(c.input);
  ASSERT_FALSE(parsed.ok()) << "accepted: " << c.input;
  EXPECT_EQ(parsed.error().to_string(), c.expected) << "input: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonReaderErrors,
    ::testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"   ", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"\x01", "expected value at line 1 column 1"},
        ErrorCase{"\f1", "expected value at line 1 column 1"},
        ErrorCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        ErrorCase{"NaN", "expected value at line 1 column 1"},
        ErrorCase{"[,1]", "expected value at line 1 column 2"},
        ErrorCase{"1 2", "trailing characters at line 1 column 3"},
        ErrorCase{"[1]x", "trailing characters at line 1 column 4"},
        ErrorCase{"tru", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"trux", "expected ident at line 1 column 4"},
        ErrorCase{"nul", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"[", "EOF while parsing a list at line 1 column 1"},
        ErrorCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
        ErrorCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"[1,]", "trailing comma at line 1 column 4"},
        ErrorCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        ErrorCase{"{", "EOF while parsing an object at line 1 column 1"},
        ErrorCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        ErrorCase{"{1:2}", "key must be a string at line 1 column 2"},
        ErrorCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        ErrorCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        ErrorCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        ErrorCase{"{\"a\":1,\"a\":2}", "duplicate JSON object key `a` at line 1 column 10"},
        ErrorCase{"{\"x\":{\"b\":1,\"b\":2}}", "duplicate JSON object key `b` at line 1 column 15"},
        ErrorCase{"[{\"k\":[],\"k\":{}}]", "duplicate JSON object key `k` at line 1 column 12"},
        ErrorCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        ErrorCase{"\"a\\qb\"", "invalid escape at line 1 column 4"},
        ErrorCase{"\"\\", "EOF while parsing a string at line 1 column 2"},
        ErrorCase{"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        ErrorCase{"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        ErrorCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        ErrorCase{"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        ErrorCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        ErrorCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        ErrorCase{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        ErrorCase{"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        ErrorCase{"\"ok\xC3\"", "invalid unicode code point at line 1 column 4"},
        ErrorCase{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        ErrorCase{"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        ErrorCase{"01", "invalid number at line 1 column 2"},
        ErrorCase{"-", "EOF while parsing a value at line 1 column 1"},
        ErrorCase{"-a", "invalid number at line 1 column 2"},
        ErrorCase{"+1", "expected value at line 1 column 1"},
        ErrorCase{".5", "expected value at line 1 column 1"},
        ErrorCase{"1.", "EOF while parsing a value at line 1 column 2"},
        ErrorCase{"1.a", "invalid number at line 1 column 3"},
        ErrorCase{"1e", "EOF while parsing a value at line 1 column 2"},
        ErrorCase{"1e+", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"1ex", "invalid number at line 1 column 3"},
        ErrorCase{"1e400", "number out of range at line 1 column 5"},
        ErrorCase{"[\n  1,\n  ]", "trailing comma at line 3 column 3"},
        ErrorCase{"{\n\"a\": tru\n}", "expected ident at line 3 column 0"},
        ErrorCase{"[\n", "EOF while parsing a list at line 2 column 0"}));

TEST(JsonReader, NestingLimitCountsContainers) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_strict(nested(128)).ok());
  auto too_deep = parse_json_strict(nested(129));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().to_string(), "recursion limit exceeded at line 1 column 129");

  JsonLimits limits;
  limits.max_depth = 2;
  limits.depth_message = "too deep";
  EXPECT_TRUE(parse_json_strict("{\"a\":[1]}", limits).ok());
  auto refused = parse_json_strict("{\"a\":[{}]}", limits);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "too deep");
  EXPECT_EQ(refused.error().column, 7u);
}

TEST(JsonReader, SizeLimitRefusesBeforeParsingWithoutPosition) {
  JsonLimits limits;
  limits.max_bytes = 4;
  limits.size_message = "input exceeds 4 bytes";
  EXPECT_TRUE(parse_json_strict("[12]", limits).ok());
  auto refused = parse_json_strict("[123]", limits);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().line, 0u);
  EXPECT_EQ(refused.error().to_string(), "input exceeds 4 bytes");
}

TEST(JsonReader, NumberCheckSeesEachTokenAndFailsAtItsEnd) {
  std::vector<std::string> seen;
  JsonLimits limits;
  limits.check_number = [&](std::string_view token) -> std::optional<std::string> {
    seen.emplace_back(token);
    if (token == "9007199254740992") return "too big";
    return std::nullopt;
  };
  ASSERT_TRUE(parse_json_strict("[-0, 1.5e3, 7]", limits).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"-0", "1.5e3", "7"}));
  auto refused = parse_json_strict("{\"n\": 9007199254740992}", limits);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "too big at line 1 column 22");
}

TEST(JsonReader, KeepsIntegersExactAndFloatsAsDoubles) {
  auto value = parse_json_strict(
      "[18446744073709551615, -9223372036854775808, 18446744073709551616, -9223372036854775809, -0, 0, 1E2, 1.5, -0.0]");
  ASSERT_TRUE(value.ok()) << value.error().to_string();
  const Json& v = *value;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_EQ(v[0].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_EQ(v[1].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_TRUE(v[3].is_number_float());
  EXPECT_TRUE(v[4].is_number_integer());
  EXPECT_EQ(v[4].get<std::int64_t>(), 0);
  EXPECT_TRUE(v[6].is_number_float());
  EXPECT_EQ(v[6].get<double>(), 100.0);
  EXPECT_EQ(to_json_compact(v),
            "[18446744073709551615,-9223372036854775808,1.8446744073709552e+19,-9.223372036854776e+18,0,0,100.0,1.5,-0.0]");
}

TEST(JsonReader, DecodesStringsAndKeepsMemberOrder) {
  auto value = parse_json_strict(" \t\r\n{\"b\": \"\\u00e9\\/\\\"\\\\\\b\\f\\n\\r\\t\", \"a\": \"\\ud83d\\ude00 \xE2\x82\xAC\"} \n");
  ASSERT_TRUE(value.ok()) << value.error().to_string();
  EXPECT_EQ((*value)["b"].get<std::string>(), "\xC3\xA9/\"\\\b\f\n\r\t");
  EXPECT_EQ((*value)["a"].get<std::string>(), "\xF0\x9F\x98\x80 \xE2\x82\xAC");
  EXPECT_EQ(value->begin().key(), "b");
}

TEST(JsonReader, AcceptsScalarsAtTopLevel) {
  struct Case {
    const char* input;
    const char* compact;
  };
  for (const Case& c : {Case{"null", "null"}, Case{"true", "true"}, Case{" false ", "false"}, Case{"\"x\"", "\"x\""},
                        Case{"-12", "-12"}, Case{"0.5e-3", "0.0005"}, Case{"[]", "[]"}, Case{"{}", "{}"},
                        Case{"\"\\u0000\"", "\"\\u0000\""}}) {
    auto value = parse_json_strict(c.input);
    ASSERT_TRUE(value.ok()) << c.input << ": " << value.error().to_string();
    EXPECT_EQ(to_json_compact(*value), c.compact) << c.input;
  }
}

}  // namespace
}  // namespace kiv::base

namespace kiv::base {
namespace {

// Damaged documents never crash the reader; accepted ones survive a write
// and a second read unchanged, refused ones name a byte inside the input.
TEST(JsonReader, DamagedInputIsEitherRoundTrippedOrPositioned) {
  const std::string seed =
      "{\"name\": \"k\\u00e9v\", \"list\": [1, -2.5e3, true, null, {\"x\": \"\\ud83d\\ude00\"}],\n \"n\": 18446744073709551615}";
  const char alphabet[] = "{}[]\",:\\u0123456789eE+-.tfn \n\t\x01\x7f\xc3\xa9\xff";
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = next() % (text.size() + 1);
      char c = alphabet[next() % (sizeof alphabet - 1)];
      switch (next() % 3) {
        case 0: if (at < text.size()) text[at] = c; break;
        case 1: text.insert(at, 1, c); break;
        default: if (at < text.size()) text.erase(at, 1); break;
      }
    }
    auto parsed = parse_json_strict(text);
    if (parsed.ok()) {
      std::string compact = to_json_compact(*parsed);
      auto again = parse_json_strict(compact);
      ASSERT_TRUE(again.ok()) << compact;
      ASSERT_EQ(to_json_compact(*again), compact);
    } else {
      const JsonError& error = parsed.error();
      ASSERT_GE(error.line, 1u) << text;
      std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      ASSERT_LE(error.line, lines) << text;
      ASSERT_LE(error.column, text.size()) << text;
    }
  }
}

TEST(JsonReaderTest, DuplicateKeysCanBeReportedInsteadOfRefused) {
  std::vector<std::pair<std::vector<std::string>, std::string>> seen;
  JsonLimits limits;
  limits.on_duplicate_key = [&](const std::vector<std::string>& path, std::string_view key) {
    seen.emplace_back(path, std::string(key));
  };
  auto parsed = parse_json_strict(R"({"a":1,"a":2,"b":[{"c":{"d":0,"d":1}},{"e":1,"e":3}],"f":{"g":1}})", limits);
  ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
  EXPECT_EQ(to_json_compact(*parsed), R"({"a":2,"b":[{"c":{"d":1}},{"e":3}],"f":{"g":1}})");
  using Path = std::vector<std::string>;
  const std::vector<std::pair<Path, std::string>> expected = {
      {Path{}, "a"}, {Path{"b", "0", "c"}, "d"}, {Path{"b", "1"}, "e"}};
  EXPECT_EQ(seen, expected);
  // Without the callback the first repeat still fails the read.
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").ok());
}

}  // namespace
}  // namespace kiv::base

TEST(JsonReader, RepeatedKeysKeptOnRequestWithTheLaterValue) {
  auto value = kiv::base::parse_json_keeping_repeated_keys(R"({"a":1,"b":[],"a":{"c":2}})");
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_EQ(kiv::base::to_json_compact(value.value()), R"({"a":{"c":2},"b":[]})");
  auto broken = kiv::base::parse_json_keeping_repeated_keys(R"({"a":1,"a":})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "expected value");
}
