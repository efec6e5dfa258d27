#pragma once
// Trace records: the unit the worker hands to the store and exporters.

#include <optional>
#include <string>
#include <variant>

#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/event.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::tracing {

struct SpanStartedRecord {
  RunId run_id;
  SpanId span_id;
  std::optional<SpanId> parent_span_id;
  std::optional<SpanId> remote_span_id;
  SpanName name;
  Timestamp started_at;
  Attributes attributes;
};

struct SpanEndedRecord {
  RunId run_id;
  SpanId span_id;
  Timestamp ended_at;
};

struct EventRecord {
  RunId run_id;
  std::optional<SpanId> span_id;
  EventId event_id;
  EventSchema schema;
  Timestamp occurred_at;
  JsonPayload payload;
};

struct ArtifactRecord {
  RunId run_id;
  std::optional<SpanId> span_id;
  ArtifactMetadata metadata;
};

using TraceRecord = std::variant<SpanStartedRecord, SpanEndedRecord, EventRecord, ArtifactRecord>;

// One compact object, "type" first, members in their fixed order; absent
// identifiers are null.
void append_json(std::string& out, const TraceRecord& record);

}  // namespace kiv::tracing
