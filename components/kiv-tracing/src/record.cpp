#include "kiv/tracing/record.hpp"

#include "kiv/tracing/json_form.hpp"

namespace kiv::tracing {
namespace {

void append_optional(std::string& out, const std::optional<SpanId>& id) {
  if (id) {
    append_json(out, *id);
  } else {
    out += "null";
  }
}

struct RecordWriter {
  std::string& out;

  void operator()(const SpanStartedRecord& r) const {
    out += "{\"type\":\"span_started\",\"run_id\":";
    append_json(out, r.run_id);
    out += ",\"span_id\":";
    append_json(out, r.span_id);
    out += ",\"parent_span_id\":";
    append_optional(out, r.parent_span_id);
    out += ",\"remote_span_id\":";
    append_optional(out, r.remote_span_id);
    out += ",\"name\":";
    append_json(out, r.name);
    out += ",\"started_at\":";
    append_json(out, r.started_at);
    out += ",\"attributes\":";
    append_json(out, r.attributes);
    out.push_back('}');
  }

  void operator()(const SpanEndedRecord& r) const {
    out += "{\"type\":\"span_ended\",\"run_id\":";
    append_json(out, r.run_id);
    out += ",\"span_id\":";
    append_json(out, r.span_id);
    out += ",\"ended_at\":";
    append_json(out, r.ended_at);
    out.push_back('}');
  }

  void operator()(const EventRecord& r) const {
    out += "{\"type\":\"event\",\"run_id\":";
    append_json(out, r.run_id);
    out += ",\"span_id\":";
    append_optional(out, r.span_id);
    out += ",\"event_id\":";
    append_json(out, r.event_id);
    out += ",\"schema\":";
    append_json(out, r.schema);
    out += ",\"occurred_at\":";
    append_json(out, r.occurred_at);
    out += ",\"payload\":";
    out += r.payload.text();
    out.push_back('}');
  }

  void operator()(const ArtifactRecord& r) const {
    out += "{\"type\":\"artifact\",\"run_id\":";
    append_json(out, r.run_id);
    out += ",\"span_id\":";
    append_optional(out, r.span_id);
    out += ",\"metadata\":";
    append_json(out, r.metadata);
    out.push_back('}');
  }
};

}  // namespace

void append_json(std::string& out, const TraceRecord& record) { std::visit(RecordWriter{out}, record); }

}  // namespace kiv::tracing
