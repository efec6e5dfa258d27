#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "kiv/tracing/event.hpp"
#include "kiv/tracing/json_form.hpp"

namespace kiv::tracing {
namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  return text + std::string(depth, '}');
}

TEST(EventSchemaTest, VersionZeroIsRefused) {
  auto refused = EventSchema::create(EventName("x"), 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "event schema version must be non-zero");

  auto schema = EventSchema::create(EventName("kiv.frontend.lifecycle"), 1);
  ASSERT_TRUE(schema.ok());
  EXPECT_EQ(to_json_text(*schema), R"({"name":"kiv.frontend.lifecycle","version":1})");
}

TEST(JsonPayloadTest, CanonicalForms) {
  struct Case {
    std::string input;
    std::string canonical;
  };
  const Case cases[] = {
      {"1.5", "1.5"},
      {"1E2", "100.0"},
      {"1e-400", "0.0"},
      {"-0", "0"},
      {"0", "0"},
      {"9007199254740991", "9007199254740991"},
      {"-9007199254740991", "-9007199254740991"},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {" [ 1 ,\n\t2 ]\r\n", "[1,2]"},
      {R"("\u00e9")", "\"é\""},
      {R"("\/")", "\"/\""},
      {R"("\u001f\n\"\\")", R"("\u001f\n\"\\")"},
      {R"({"é":1,"z":2,"Z":3})", R"({"Z":3,"z":2,"é":1})"},
      {R"({"o":{"y":[true,false,null],"x":{}},"a":[]})", R"({"a":[],"o":{"x":{},"y":[true,false,null]}})"},
      {nested_arrays(128), nested_arrays(128)},
      {nested_objects(128), nested_objects(128)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    auto payload = JsonPayload::from_slice(c.input);
    ASSERT_TRUE(payload.ok()) << payload.error().message;
    EXPECT_EQ(payload->text(), c.canonical);
  }
}

TEST(JsonPayloadTest, EqualValuesShareOneText) {
  auto a = JsonPayload::from_slice(R"({"k":[1.0,"\u0041"],"j":null})");
  auto b = JsonPayload::from_slice("{ \"j\" : null , \"k\" : [ 10E-1 , \"A\" ] }");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->text(), b->text());
}

TEST(JsonPayloadTest, RefusalsWithExactMessages) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"9007199254740992", "JSON integer exceeds the exact integer range"},
      {"18446744073709551616", "JSON integer exceeds the exact integer range"},
      {"-9007199254740992", "JSON integer is below the exact integer range"},
      {"-9223372036854775809", "JSON integer is below the exact integer range"},
      {"1e400", "JSON floating-point value must be finite"},
      {"-1.5e400", "JSON floating-point value must be finite"},
      {std::string(65537, ' '), "event JSON exceeds 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    auto payload = JsonPayload::from_slice(c.input);
    ASSERT_FALSE(payload.ok());
    EXPECT_EQ(payload.error().message, c.message);
  }
}

TEST(JsonPayloadTest, RefusalsInsideContainersCarryThePosition) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {R"({"a":1,"a":2})", "duplicate JSON object key `a`"},
      {R"([{"x":{"k":1,"k":2}}])", "duplicate JSON object key `k`"},
      {nested_arrays(129), "event JSON exceeds 128 nested containers"},
      {nested_objects(129), "event JSON exceeds 128 nested containers"},
      {"[9007199254740992]", "JSON integer exceeds the exact integer range"},
      {R"({"n":-9007199254740992})", "JSON integer is below the exact integer range"},
      {"[1e400]", "JSON floating-point value must be finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    auto payload = JsonPayload::from_slice(c.input);
    ASSERT_FALSE(payload.ok());
    EXPECT_NE(payload.error().message.find(c.message), std::string::npos) << payload.error().message;
    EXPECT_NE(payload.error().message.find(" at line 1 column "), std::string::npos) << payload.error().message;
  }
}

TEST(JsonPayloadTest, SizeLimitAtTheExactBoundary) {
  std::string exact = "\"" + std::string(65534, 'a') + "\"";
  ASSERT_EQ(exact.size(), 65536u);
  auto accepted = JsonPayload::from_slice(exact);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted->text(), exact);

  std::string over = "\"" + std::string(65535, 'a') + "\"";
  auto refused = JsonPayload::from_slice(over);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "event JSON exceeds 65536 bytes");
}

TEST(JsonPayloadTest, CanonicalTextIsLimitedToo) {
  // 1e15 (4 bytes) is written 1000000000000000.0 (18 bytes).
  std::string input = "[1e15";
  while (input.size() + 6 < 65536) input += ",1e15";
  input += "]";
  ASSERT_LE(input.size(), 65536u);
  auto payload = JsonPayload::from_slice(input);
  ASSERT_FALSE(payload.ok());
  EXPECT_EQ(payload.error().message, "event JSON exceeds 65536 bytes");
}

TEST(JsonPayloadTest, InvalidJsonFailsWithTheReadersMessage) {
  for (std::string input : {"", "   ", "{", "[1,]", "tru", "{\"a\" 1}", "1 2", "\"\xff\"", "'a'"}) {
    SCOPED_TRACE(input);
    auto payload = JsonPayload::from_slice(input);
    ASSERT_FALSE(payload.ok());
    EXPECT_FALSE(payload.error().message.empty());
  }
  auto blank = JsonPayload::from_slice("  ");
  ASSERT_FALSE(blank.ok());
  EXPECT_NE(blank.error().message.find("EOF while parsing a value"), std::string::npos) << blank.error().message;
}

struct PreparationFailed {
  std::string purpose;
  std::string error;
  static constexpr std::string_view kEventName = "kiv.invoke.artifact_preparation_failed";
  static constexpr std::uint32_t kSchemaVersion = 1;
};
void to_json(base::Json& json, const PreparationFailed& value) {
  json = base::Json::object();
  json["purpose"] = value.purpose;
  json["error"] = value.error;
}

struct Unserializable {};
void to_json(base::Json&, const Unserializable&) { throw std::runtime_error("no JSON form"); }

TEST(JsonPayloadTest, EncodedRecordsAreCanonical) {
  auto payload = JsonPayload::encode(PreparationFailed{"p", "e"});
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(payload->text(), R"({"error":"e","purpose":"p"})");

  auto failed = JsonPayload::encode(Unserializable{});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "event payload serialization failed: no JSON form");
}

}  // namespace
}  // namespace kiv::tracing
