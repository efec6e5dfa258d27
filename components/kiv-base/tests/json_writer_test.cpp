#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kiv/base/json.hpp"

namespace kiv::base {
namespace {

struct NumberCase {
  double value;
  std::string text;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.text; }

class JsonNumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberText, FollowsTheFloatTextRule) {
  EXPECT_EQ(format_json_number(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonNumberText,
    ::testing::Values(NumberCase{100, "100.0"}, NumberCase{1032.5, "1032.5"}, NumberCase{0.00001, "0.00001"},
                      NumberCase{1e16, "1e+16"}, NumberCase{0.00000015, "1.5e-7"}, NumberCase{0, "0.0"},
                      NumberCase{-0.0, "-0.0"}, NumberCase{1e15, "1000000000000000.0"}, NumberCase{1e-6, "1e-6"},
                      NumberCase{-2.5, "-2.5"}, NumberCase{0.1, "0.1"}, NumberCase{1.0 / 3, "0.3333333333333333"},
                      NumberCase{0.000015, "0.000015"}, NumberCase{-1e-7, "-1e-7"}, NumberCase{12345.678, "12345.678"},
                      NumberCase{9999999999999998.0, "9999999999999998.0"}, NumberCase{9007199254740993.0, "9007199254740992.0"},
                      NumberCase{1.2345678901234568e17, "1.2345678901234568e+17"}, NumberCase{1.5e300, "1.5e+300"},
                      NumberCase{5e-324, "5e-324"}, NumberCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                      NumberCase{0.000009999, "9.999e-6"}, NumberCase{123e-20, "1.23e-18"},
                      NumberCase{std::numeric_limits<double>::infinity(), "null"},
                      NumberCase{std::numeric_limits<double>::quiet_NaN(), "null"}));

TEST(JsonNumberText, ReadsBackToTheSameDouble) {
  for (double value : {0.1, 2.0 / 3, 1e-300, 123456.789e200, 4.35, 0.3, 299792458.0, 1e-5, 9.999999999999999e15}) {
    auto parsed = parse_json_strict(format_json_number(value));
    ASSERT_TRUE(parsed.ok()) << format_json_number(value);
    EXPECT_EQ(parsed->get<double>(), value) << format_json_number(value);
  }
}

Json sample() {
  Json value = Json::object();
  value["name"] = "kiv";
  value["count"] = -3;
  value["size"] = std::uint64_t{18446744073709551615ull};
  value["ratio"] = 100.0;
  value["nothing"] = nullptr;
  value["flags"] = Json::array({true, false});
  value["empty_list"] = Json::array();
  value["empty_map"] = Json::object();
  value["nested"] = {{"z", Json::array({1, Json::object({{"k", "v"}})})}, {"a", 0.5}};
  return value;
}

TEST(JsonWriter, CompactKeepsMemberOrderAndNoWhitespace) {
  EXPECT_EQ(to_json_compact(sample()),
            "{\"name\":\"kiv\",\"count\":-3,\"size\":18446744073709551615,\"ratio\":100.0,\"nothing\":null,"
            "\"flags\":[true,false],\"empty_list\":[],\"empty_map\":{},\"nested\":{\"z\":[1,{\"k\":\"v\"}],\"a\":0.5}}");
}

TEST(JsonWriter, PrettyIndentsByTwoSpaces) {
  EXPECT_EQ(to_json_pretty(sample()),
            "{\n"
            "  \"name\": \"kiv\",\n"
            "  \"count\": -3,\n"
            "  \"size\": 18446744073709551615,\n"
            "  \"ratio\": 100.0,\n"
            "  \"nothing\": null,\n"
            "  \"flags\": [\n"
            "    true,\n"
            "    false\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"nested\": {\n"
            "    \"z\": [\n"
            "      1,\n"
            "      {\n"
            "        \"k\": \"v\"\n"
            "      }\n"
            "    ],\n"
            "    \"a\": 0.5\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_json_pretty(Json(1.5)), "1.5");
  EXPECT_EQ(to_json_pretty(Json::array()), "[]");
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
  struct Case {
    std::string input;
    std::string written;
  };
  for (const Case& c : {
           Case{"plain", "\"plain\""},
           Case{"q\"b\\", "\"q\\\"b\\\\\""},
           Case{"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
           Case{std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
           Case{"\x7f/<>", "\"\x7f/<>\""},
           Case{"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
           Case{"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
       }) {
    EXPECT_EQ(to_json_compact(Json(c.input)), c.written);
  }
  Json keyed = Json::object();
  keyed["k\"\n"] = 1;
  EXPECT_EQ(to_json_compact(keyed), "{\"k\\\"\\n\":1}");
}

TEST(JsonWriter, NonFiniteFloatsBecomeNull) {
  Json value = Json::array({std::nan(""), std::numeric_limits<double>::infinity(), INT64_MIN});
  EXPECT_EQ(to_json_compact(value), "[null,null,-9223372036854775808]");
}

TEST(JsonWriter, SortedKeysAtEveryDepthInByteOrder) {
  auto parsed = parse_json_strict("{\"b\":1,\"a\":[{\"z\":1,\"Z\":2,\"\u00e9\":3,\"e\":4}],\"\":{\"y\":{},\"x\":[]}}");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(to_json_compact(with_sorted_keys(*parsed)),
            "{\"\":{\"x\":[],\"y\":{}},\"a\":[{\"Z\":2,\"e\":4,\"z\":1,\"\xC3\xA9\":3}],\"b\":1}");
  EXPECT_EQ(to_json_compact(with_sorted_keys(Json(3))), "3");
}

TEST(JsonWriter, ReadWriteRoundTripIsStable) {
  const std::string text = "{\"b\":[1,-2,3.25,\"x\\u0001\"],\"a\":{\"c\":null,\"d\":true}}";
  auto parsed = parse_json_strict(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(to_json_compact(*parsed), text);
  auto again = parse_json_strict(to_json_pretty(*parsed));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(to_json_compact(*again), text);
}

}  // namespace
}  // namespace kiv::base
