#include <gtest/gtest.h>

#include "kiv/tracing/json_form.hpp"
#include "kiv/tracing/record.hpp"

namespace kiv::tracing {
namespace {

const RunId kRun = *RunId::from_str("0190f3a4-7b2c-7def-8a12-3456789abcde");
const SpanId kSpan = *SpanId::from_str("0190f3a4-7b2c-7def-8a12-000000000001");
const SpanId kParent = *SpanId::from_str("0190f3a4-7b2c-7def-8a12-000000000002");
const EventId kEvent = *EventId::from_str("0190f3a4-7b2c-7def-8a12-000000000003");
const ArtifactId kArtifact = *ArtifactId::from_str("0190f3a4-7b2c-7def-8a12-000000000004");
const std::string R = kRun.to_string();

TEST(TraceRecordTest, EveryKindWritesItsMembersInTheFixedOrder) {
  auto payload = JsonPayload::from_slice(R"({"purpose":"p","error":"e"})");
  auto schema = EventSchema::create(EventName("kiv.invoke.artifact_preparation_failed"), 1);
  ASSERT_TRUE(payload.ok() && schema.ok());
  ArtifactMetadata metadata{ArtifactUri::from_ids(kRun, kArtifact), ArtifactPurpose("p"), ContentType("c"),
                            std::nullopt, 0, Sha256Digest::of(""), {}};

  struct Case {
    TraceRecord record;
    std::string json;
  };
  const Case cases[] = {
      {SpanStartedRecord{kRun, kSpan, kParent, std::nullopt, SpanName("s"), Timestamp{1, 2},
                         Attributes{{"z", true}, {"a", std::int64_t{-1}}}},
       R"({"type":"span_started","run_id":")" + R + R"(","span_id":")" + kSpan.to_string() +
           R"(","parent_span_id":")" + kParent.to_string() +
           R"(","remote_span_id":null,"name":"s","started_at":{"unix_seconds":1,"nanoseconds":2},"attributes":{"a":-1,"z":true}})"},
      {SpanEndedRecord{kRun, kSpan, Timestamp{3, 4}},
       R"({"type":"span_ended","run_id":")" + R + R"(","span_id":")" + kSpan.to_string() +
           R"(","ended_at":{"unix_seconds":3,"nanoseconds":4}})"},
      {EventRecord{kRun, std::nullopt, kEvent, *schema, Timestamp{5, 6}, *payload},
       R"({"type":"event","run_id":")" + R + R"(","span_id":null,"event_id":")" + kEvent.to_string() +
           R"(","schema":{"name":"kiv.invoke.artifact_preparation_failed","version":1},)" +
           R"("occurred_at":{"unix_seconds":5,"nanoseconds":6},"payload":{"error":"e","purpose":"p"}})"},
      {ArtifactRecord{kRun, kSpan, metadata},
       R"({"type":"artifact","run_id":")" + R + R"(","span_id":")" + kSpan.to_string() + R"(","metadata":{"uri":"kiv://runs/)" +
           R + "/artifacts/" + kArtifact.to_string() +
           R"(","purpose":"p","content_type":"c","byte_length":0,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","attributes":{}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 30));
    EXPECT_EQ(to_json_text(c.record), c.json);
  }
}

}  // namespace
}  // namespace kiv::tracing
