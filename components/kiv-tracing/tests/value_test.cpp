#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kiv/tracing/json_form.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::tracing {
namespace {

TEST(TraceIdTest, ParsingRefusesEveryNonCanonicalForm) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  const std::string_view kCanonical = "identifier must use canonical lowercase hyphenated UUID text";
  const Case cases[] = {
      {"00000000-0000-0000-0000-000000000000", "identifier must not be nil"},
      {"0190F3A4-7B2C-7DEF-8A12-3456789ABCDE", kCanonical},
      {"0190f3a47b2c7def8a123456789abcde", kCanonical},
      {"{0190f3a4-7b2c-7def-8a12-3456789abcde}", kCanonical},
      {"urn:uuid:0190f3a4-7b2c-7def-8a12-3456789abcde", kCanonical},
      {"00000000000000000000000000000000", kCanonical},
      {"", "identifier must be a UUID"},
      {"xyz", "identifier must be a UUID"},
      {" 0190f3a4-7b2c-7def-8a12-3456789abcde\n", kCanonical},
      {"0190f3a4-7b2c-7def-8a12-3456789abcdg", "identifier must be a UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = RunId::from_str(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(TraceIdTest, ValidIdentifiersPrintBackByteIdentical) {
  for (std::string text : {"0190f3a4-7b2c-7def-8a12-3456789abcde", "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                           "ffffffff-ffff-ffff-ffff-ffffffffffff"}) {
    auto run = RunId::from_str(text);
    ASSERT_TRUE(run.ok()) << text;
    EXPECT_EQ(run->to_string(), text);
    EXPECT_EQ(to_json_text(*run), "\"" + text + "\"");
    auto artifact = ArtifactId::from_str(text);
    ASSERT_TRUE(artifact.ok());
    EXPECT_EQ(artifact->to_string(), text);
  }
}

TEST(TraceIdTest, NewIdentifiersAreVersion7AndDistinct) {
  auto a = EventId::generate();
  auto b = EventId::generate();
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    EXPECT_EQ(id.uuid().version(), 7);
    EXPECT_EQ(id.uuid().variant_bits(), 0b10);
    std::string text = id.to_string();
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '7');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    EXPECT_TRUE(EventId::from_str(text).ok());
  }
}

TEST(TimestampTest, ClockReadingsOutsideTheExactRangeAreRefused) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    std::string code;  // empty when accepted
  };
  const Case cases[] = {
      {-1, 999999999, "kiv.tracing.clock_before_epoch"},
      {std::numeric_limits<std::int64_t>::min(), 0, "kiv.tracing.clock_before_epoch"},
      {0, 0, ""},
      {1700000000, 123456789, ""},
      {9007199254740991, 999999999, ""},
      {9007199254740992, 0, "kiv.tracing.clock_out_of_range"},
      {std::numeric_limits<std::int64_t>::max(), 0, "kiv.tracing.clock_out_of_range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    auto stamp = timestamp_from_epoch_offset(c.seconds, c.nanoseconds);
    if (c.code.empty()) {
      ASSERT_TRUE(stamp.ok());
      EXPECT_EQ(stamp->unix_seconds, c.seconds);
      EXPECT_EQ(stamp->nanoseconds, c.nanoseconds);
    } else {
      ASSERT_FALSE(stamp.ok());
      EXPECT_EQ(stamp.error().str(), c.code);
    }
  }
}

TEST(TimestampTest, NowIsAfterTheEpochAndPrintsBothMembersInOrder) {
  auto now = timestamp_now();
  ASSERT_TRUE(now.ok());
  EXPECT_GT(now->unix_seconds, 1700000000);
  EXPECT_LE(now->nanoseconds, 999999999u);
  EXPECT_EQ(to_json_text(Timestamp{12, 5}), R"({"unix_seconds":12,"nanoseconds":5})");
}

TEST(AttributesTest, JsonFormsOfEveryKind) {
  struct Case {
    AttributeValue value;
    std::string json;
  };
  const Case cases[] = {
      {true, "true"},
      {false, "false"},
      {std::int64_t{-5}, "-5"},
      {std::int64_t{42}, "42"},
      {1.5, "1.5"},
      {100.0, "100.0"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::string("a\"b\n"), R"("a\"b\n")"},
      {std::string("é"), "\"é\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(to_json_text(c.value), c.json);
  }
}

TEST(AttributesTest, KeysComeInAscendingByteOrder) {
  Attributes attributes;
  attributes["b"] = std::int64_t{1};
  attributes["a"] = std::int64_t{2};
  attributes["B"] = true;
  EXPECT_EQ(to_json_text(attributes), R"({"B":true,"a":2,"b":1})");
  EXPECT_EQ(to_json_text(Attributes{}), "{}");
}

TEST(DigestTest, PrintsLowerCaseHexFirstByteFirst) {
  EXPECT_EQ(Sha256Digest().to_string(), std::string(64, '0'));
  EXPECT_EQ(Sha256Digest::of("").to_string(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_json_text(Sha256Digest::of("abc")),
            "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"");
}

TEST(TextTest, NewtypesKeepTheirTextUnchanged) {
  EXPECT_EQ(to_json_text(ArtifactPurpose("kiv.driver.window_capture")), "\"kiv.driver.window_capture\"");
  EXPECT_EQ(ContentType("").str(), "");
  EXPECT_EQ(to_json_text(ErrorCode("kiv.tracing.store.flush_failed")), "\"kiv.tracing.store.flush_failed\"");
}

}  // namespace
}  // namespace kiv::tracing
