#include "kiv/base/located_json.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::base {
namespace {

// Reads `text` with `reader` and gives the full error text, or "ok:" and
// the value.
template <typename Reader>
std::string outcome(std::string_view text, Reader reader) {
  auto node = read_located(text);
  if (!node) return node.error().to_string();
  auto value = reader(node.value());
  if (!value) return to_json_error(text, value.error()).to_string();
  if constexpr (std::is_same_v<std::decay_t<decltype(value.value())>, std::string>) {
    return "ok:" + value.value();
  } else {
    return "ok:" + std::to_string(value.value());
  }
}

struct ScalarCase {
  std::string text;
  std::string u32;
  std::string u64;
  std::string i64;
};

TEST(LocatedJson, IntegerReadersKeepExactIntegersInRange) {
  const std::vector<ScalarCase> cases = {
      {"0", "ok:0", "ok:0", "ok:0"},
      {"-0", "ok:0", "ok:0", "ok:0"},
      {"4294967295", "ok:4294967295", "ok:4294967295", "ok:4294967295"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10", "ok:4294967296",
       "ok:4294967296"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2",
       "invalid value: integer `-1`, expected u64 at line 1 column 2", "ok:-1"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 3",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3",
       "invalid type: floating point `100.0`, expected u64 at line 1 column 3",
       "invalid type: floating point `100.0`, expected i64 at line 1 column 3"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 20",
       "ok:18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 20"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u32 at line 1 column 19",
       "ok:9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 20",
       "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20",
       "ok:-9223372036854775808"},
      {"\"7\"", "invalid type: string \"7\", expected u32 at line 1 column 3",
       "invalid type: string \"7\", expected u64 at line 1 column 3",
       "invalid type: string \"7\", expected i64 at line 1 column 3"},
      {"null", "invalid type: null, expected u32 at line 1 column 4", "invalid type: null, expected u64 at line 1 column 4",
       "invalid type: null, expected i64 at line 1 column 4"},
      {" [1]", "invalid type: sequence, expected u32 at line 1 column 2",
       "invalid type: sequence, expected u64 at line 1 column 2",
       "invalid type: sequence, expected i64 at line 1 column 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.text, read_u32), c.u32) << c.text;
    EXPECT_EQ(outcome(c.text, read_u64), c.u64) << c.text;
    EXPECT_EQ(outcome(c.text, read_i64), c.i64) << c.text;
  }
}

TEST(LocatedJson, StringReader) {
  EXPECT_EQ(outcome("\"a\\u00e9\"", read_string), "ok:a\xc3\xa9");
  EXPECT_EQ(outcome("\n 12", read_string), "invalid type: integer `12`, expected a string at line 2 column 3");
  EXPECT_EQ(outcome("{\"a\":1}", read_string), "invalid type: map, expected a string at line 1 column 1");
  EXPECT_EQ(outcome("true", read_string), "invalid type: boolean `true`, expected a string at line 1 column 4");
}

TEST(LocatedJson, SyntaxAndDuplicatesComeFromTheStrictReader) {
  EXPECT_EQ(outcome("{\"a\":1,\"a\":2}", read_string), "duplicate field `a` at line 1 column 10");
  EXPECT_EQ(outcome("\"a\" x", read_string), "trailing characters at line 1 column 5");
}

TEST(LocatedJson, RecordHelpersPointAtTheirValues) {
  const std::string text = "{\"b\": 1,\n \"zz\": [1, 2, 3]}";
  auto node = read_located(text);
  ASSERT_TRUE(node.ok());
  const Node& object = node.value();
  const std::vector<std::string_view> fields = {"a", "b"};
  ASSERT_EQ(object.members.size(), 2u);
  EXPECT_EQ(field_index(object.members[0], fields), std::optional<std::size_t>(1));
  EXPECT_EQ(field_index(object.members[1], fields), std::nullopt);
  EXPECT_EQ(to_json_error(text, missing_field(object, "a")).to_string(), "missing field `a` at line 2 column 17");
  EXPECT_EQ(to_json_error(text, unknown_field(object.members[1], fields)).to_string(),
            "unknown field `zz`, expected `a` or `b` at line 2 column 5");
  const Node& array = object.members[1].value;
  EXPECT_EQ(to_json_error(text, invalid_length(array, "struct P with 4 elements")).to_string(),
            "invalid length 3, expected struct P with 4 elements at line 2 column 16");
  EXPECT_EQ(to_json_error(text, trailing_elements(array, 2)).to_string(),
            "trailing characters at line 2 column 15");
}

TEST(LocatedJson, UnknownFieldNamesOneTwoOrMoreFields) {
  auto node = read_located("{\"x\":1}");
  ASSERT_TRUE(node.ok());
  const Member& member = node.value().members[0];
  EXPECT_EQ(unknown_field(member, {}).message, "unknown field `x`, there are no fields");
  EXPECT_EQ(unknown_field(member, {"a"}).message, "unknown field `x`, expected `a`");
  EXPECT_EQ(unknown_field(member, {"a", "b", "c"}).message, "unknown field `x`, expected one of `a`, `b`, `c`");
}

TEST(LocatedJson, RepeatedKeysKeptOnRequest) {
  auto node = read_located_keeping_repeated_keys("{\"a\":\"1\",\"a\":\"2\"}");
  ASSERT_TRUE(node.ok());
  ASSERT_EQ(node.value().members.size(), 2u);
  EXPECT_EQ(node.value().members[1].value.scalar.get<std::string>(), "2");
  auto broken = read_located_keeping_repeated_keys("{\"a\":1,");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().to_string(), "EOF while parsing a value at line 1 column 7");
}

}  // namespace
}  // namespace kiv::base
