#include "kiv/tracing/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "thread_state.hpp"

namespace kiv::tracing {
namespace {

struct ContextFrame {
  Context context;
  std::uint64_t token;
};

struct CurrentContexts {
  std::vector<ContextFrame> frames;
  std::uint64_t last_token = 0;
};

CurrentContexts* current_contexts() { return detail::thread_state<CurrentContexts>(); }

}  // namespace

// Memory that ran out (an exception may be unwinding through here already)
// leaves the span's end unrecorded.
SpanState::~SpanState() {
  try {
    auto now = timestamp_now();
    if (!now || !dispatch_) return;
    dispatch_->submit(SpanEndedRecord{run_, span_, *now});
  } catch (...) {
  }
}

Context Context::root(const RunId& run) { return Context(current_dispatch(), run); }

Context Context::current() {
  CurrentContexts* contexts = current_contexts();
  if (!contexts || contexts->frames.empty()) return Context();
  return contexts->frames.back().context;
}

ContextGuard Context::enter() const {
  CurrentContexts* contexts = current_contexts();
  if (!contexts) return ContextGuard();
  if (contexts->last_token == std::numeric_limits<std::uint64_t>::max()) {
    std::fputs("context token space exhausted\n", stderr);
    std::abort();
  }
  std::uint64_t token = ++contexts->last_token;
  contexts->frames.push_back(ContextFrame{*this, token});
  return ContextGuard(token);
}

std::optional<SpanId> Context::span_id() const {
  if (!span_) return std::nullopt;
  return span_->span_id();
}

Context Context::child_span(const SpanName& name, Attributes attributes) const {
  if (!run_id_) return *this;
  SpanId span = SpanId::generate();
  Context child = *this;
  child.span_ = std::make_shared<SpanState>(dispatch_, *run_id_, span);
  auto now = timestamp_now();
  if (now && records_events()) {
    dispatch_->submit(SpanStartedRecord{*run_id_, span, span_id(), std::nullopt, name, *now, std::move(attributes)});
  }
  return child;
}

ContextGuard& ContextGuard::operator=(ContextGuard&& other) noexcept {
  if (this != &other) {
    leave();
    active_ = std::exchange(other.active_, false);
    token_ = other.token_;
  }
  return *this;
}

void ContextGuard::leave() {
  if (!active_) return;
  active_ = false;
  CurrentContexts* contexts = current_contexts();
  if (!contexts) return;
  auto& frames = contexts->frames;
  for (auto it = frames.begin(); it != frames.end(); ++it) {
    if (it->token == token_) {
      // Release the context after the frame is out of the list: its span
      // may end and submit while the list is consistent.
      Context released = std::move(it->context);
      frames.erase(it);
      return;
    }
  }
}

void emit_event_payload(EventSchema schema, JsonPayload payload) {
  Context context = Context::current();
  if (!context.records_events()) return;
  auto now = timestamp_now();
  if (!now) return;
  context.dispatch()->submit(
      EventRecord{*context.run_id(), context.span_id(), EventId::generate(), std::move(schema), *now, std::move(payload)});
}

ArtifactEmission emit_artifact(NewArtifact artifact) {
  Context context = Context::current();
  if (!context.records_artifacts()) return ArtifactEmission();
  return context.dispatch()->submit_artifact(*context.run_id(), context.span_id(), std::move(artifact));
}

base::Result<ArtifactEmission, ValidationError> emit_bytes_artifact(EmitBytesOptions options,
                                                                    std::vector<std::uint8_t> bytes) {
  if (!Context::current().records_artifacts()) return ArtifactEmission();
  auto artifact = NewArtifact::from_bytes(std::move(options), std::move(bytes));
  if (!artifact) return base::err(artifact.error());
  return emit_artifact(std::move(artifact).value());
}

base::Result<ArtifactEmission, ValidationError> emit_bytes_artifact(EmitBytesOptions options, std::string_view bytes) {
  if (!Context::current().records_artifacts()) return ArtifactEmission();
  auto artifact = NewArtifact::from_bytes(std::move(options), bytes);
  if (!artifact) return base::err(artifact.error());
  return emit_artifact(std::move(artifact).value());
}

}  // namespace kiv::tracing
