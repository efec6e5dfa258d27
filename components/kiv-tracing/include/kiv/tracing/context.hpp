#pragma once
// The recording context: where recordings go (a dispatch, a trace Run,
// optionally a span). Each thread keeps a stack of entered contexts; code
// anywhere records through the innermost one.

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/event.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::tracing {

class ContextGuard;

// The shared state of one open span; the span ends (a span ended record is
// submitted) when its last holder lets go.
class SpanState {
 public:
  SpanState(std::optional<Dispatch> dispatch, RunId run, SpanId span)
      : dispatch_(std::move(dispatch)), run_(run), span_(span) {}
  ~SpanState();
  SpanState(const SpanState&) = delete;
  SpanState& operator=(const SpanState&) = delete;

  const SpanId& span_id() const { return span_; }

 private:
  std::optional<Dispatch> dispatch_;
  RunId run_;
  SpanId span_;
};

class Context {
 public:
  // The empty context: records nothing.
  Context() = default;
  Context(std::optional<Dispatch> dispatch, std::optional<RunId> run)
      : dispatch_(std::move(dispatch)), run_id_(run) {}

  // A root context for `run` on this thread's default dispatch (none
  // when no default is set).
  static Context root(const RunId& run);
  // A clone of this thread's innermost entered context, or the empty one.
  static Context current();

  // Enters a clone of this context on this thread until the guard ends.
  [[nodiscard]] ContextGuard enter() const;

  template <typename Step>
  decltype(auto) in_scope(Step&& step) const;

  // Wraps a task so that every call of it, on whatever thread, runs with
  // this context entered; the task is also destroyed inside it.
  template <typename Task>
  auto instrument(Task task) const;

  // Opens a child span: submits its span started record and returns a
  // context whose recordings carry the span's id.
  Context child_span(const SpanName& name, Attributes attributes = {}) const;

  bool records_events() const { return run_id_ && dispatch_ && dispatch_->is_live(); }
  bool records_artifacts() const { return records_events() && dispatch_->has_store(); }

  const std::optional<Dispatch>& dispatch() const { return dispatch_; }
  const std::optional<RunId>& run_id() const { return run_id_; }
  std::optional<SpanId> span_id() const;

 private:
  std::optional<Dispatch> dispatch_;
  std::shared_ptr<SpanState> span_;
  std::optional<RunId> run_id_;
};

// Leaves the entered context when it ends; guards may end in any order.
class ContextGuard {
 public:
  ContextGuard() = default;
  ContextGuard(ContextGuard&& other) noexcept
      : active_(std::exchange(other.active_, false)), token_(other.token_) {}
  ContextGuard& operator=(ContextGuard&& other) noexcept;
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;
  ~ContextGuard() { leave(); }

  bool active() const { return active_; }

 private:
  friend class Context;
  explicit ContextGuard(std::uint64_t token) : active_(true), token_(token) {}
  void leave();

  bool active_ = false;
  std::uint64_t token_ = 0;
};

template <typename Step>
decltype(auto) Context::in_scope(Step&& step) const {
  ContextGuard guard = enter();
  return std::forward<Step>(step)();
}

// A task bound to a context (see Context::instrument).
template <typename Task>
class WithContext {
 public:
  WithContext(Context context, Task task) : context_(std::move(context)), task_(std::move(task)) {}
  WithContext(WithContext&& other) noexcept(std::is_nothrow_move_constructible_v<Task>)
      : context_(other.context_), task_(std::move(other.task_)) {
    other.task_.reset();
  }
  WithContext& operator=(WithContext&&) = delete;
  WithContext(const WithContext&) = delete;
  WithContext& operator=(const WithContext&) = delete;
  // Without memory to enter the context, the task is dropped outside it.
  ~WithContext() {
    if (!task_) return;
    try {
      ContextGuard guard = context_.enter();
      task_.reset();
    } catch (...) {
      task_.reset();
    }
  }

  template <typename... Args>
  decltype(auto) operator()(Args&&... args) {
    ContextGuard guard = context_.enter();
    return (*task_)(std::forward<Args>(args)...);
  }

 private:
  Context context_;
  std::optional<Task> task_;
};

template <typename Task>
auto Context::instrument(Task task) const {
  return WithContext<Task>(*this, std::move(task));
}

// Records an event with an already checked schema and payload through the
// current context; does nothing when it records no events.
void emit_event_payload(EventSchema schema, JsonPayload payload);

// Records a typed event payload through the current context. A payload that
// cannot be encoded, or an unreadable clock, drops the event silently.
template <EventPayload T>
void emit_event(const T& payload) {
  if (!Context::current().records_events()) return;
  auto encoded = JsonPayload::encode(payload);
  if (!encoded) return;
  auto schema = EventSchema::create(EventName(std::string_view(T::kEventName)), T::kSchemaVersion);
  if (!schema) return;
  emit_event_payload(std::move(schema).value(), std::move(encoded).value());
}

// Hands bytes to the current context as an artifact. Empty (and no error,
// whatever the size) when the context records no artifacts.
base::Result<ArtifactEmission, ValidationError> emit_bytes_artifact(EmitBytesOptions options,
                                                                    std::vector<std::uint8_t> bytes);
base::Result<ArtifactEmission, ValidationError> emit_bytes_artifact(EmitBytesOptions options, std::string_view bytes);

ArtifactEmission emit_artifact(NewArtifact artifact);

}  // namespace kiv::tracing
