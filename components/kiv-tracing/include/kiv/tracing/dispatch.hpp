#pragma once
// Recording dispatch: callers queue records and artifacts without blocking;
// one "kiv-tracing" worker thread writes them to the store and exporters and
// keeps every failure until the next flush.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/one_shot.hpp"
#include "kiv/tracing/record.hpp"
#include "kiv/tracing/store.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::tracing {

enum class DispatchFailureKind { Store, Exporter, Flush };

struct DispatchFailure {
  ErrorCode code;
  DispatchFailureKind kind;
  friend bool operator==(const DispatchFailure&, const DispatchFailure&) = default;
};

// The failures retained since the previous flush, in order.
struct FlushError {
  std::vector<DispatchFailure> failures;
  // "{n} tracing dispatch failure(s)".
  std::string to_string() const;
};
std::ostream& operator<<(std::ostream& out, const FlushError& error);

struct BuildError {
  enum class Kind { MultipleStores, WorkerStart };
  Kind kind;
  // "a dispatch accepts at most one tracing store" or
  // "failed to start the tracing worker".
  std::string to_string() const;
};
std::ostream& operator<<(std::ostream& out, const BuildError& error);

// Told of every failure on the worker thread as it happens.
class DispatchErrorReporter {
 public:
  virtual ~DispatchErrorReporter() = default;
  virtual void report(const DispatchFailure& failure) = 0;
};

class DiscardReporter final : public DispatchErrorReporter {
 public:
  void report(const DispatchFailure&) override {}
};

// Receives a copy of every record besides the store.
class TraceExporter {
 public:
  virtual ~TraceExporter() = default;
  virtual base::Status<ErrorCode> export_record(const TraceRecord& record) = 0;
  virtual base::Status<ErrorCode> flush() = 0;
};

using ArtifactReceipt = base::Result<ArtifactMetadata, StoreError>;

// The result of submitting an artifact: empty (nothing was submitted) or a
// pending receipt that the worker answers once. Dropping it cancels nothing.
class ArtifactEmission {
 public:
  ArtifactEmission() = default;
  explicit ArtifactEmission(OneShotReceiver<ArtifactReceipt> receipt) : receipt_(std::move(receipt)) {}

  bool is_empty() const { return !receipt_.has_value(); }
  // Blocks for the receipt: no metadata for an empty emission, else the
  // stored artifact's metadata or the store's error
  // ("kiv.tracing.artifact_receipt_closed" when the worker dropped it).
  base::Result<std::optional<ArtifactMetadata>, StoreError> wait();

 private:
  std::optional<OneShotReceiver<ArtifactReceipt>> receipt_;
};

namespace detail {
class Channel;
class SenderHandle;
}  // namespace detail

// A cheap copyable handle: disabled (everything is dropped) or live (the
// sending end of the worker's queue, or the worker itself when it runs on
// the caller's thread). The worker ends when the last live copy is gone and
// its queue is drained.
class Dispatch {
 public:
  static Dispatch disabled() { return Dispatch(); }

  bool is_live() const { return sender_ != nullptr; }
  bool has_store() const { return has_store_; }

  // Queues the record (writes it, on the caller's thread); never fails.
  void submit(TraceRecord record) const;
  ArtifactEmission submit_artifact(const RunId& run, const std::optional<SpanId>& span, NewArtifact artifact) const;
  // Waits until everything queued before has been handled; returns the
  // failures retained since the previous flush.
  base::Status<FlushError> flush() const;

 private:
  friend class DispatchBuilder;
  Dispatch() = default;
  Dispatch(std::shared_ptr<detail::SenderHandle> sender, bool has_store)
      : sender_(std::move(sender)), has_store_(has_store) {}

  std::shared_ptr<detail::SenderHandle> sender_;
  bool has_store_ = false;
};

class DispatchBuilder {
 public:
  DispatchBuilder& tracing_store(std::shared_ptr<TracingStore> store);
  DispatchBuilder& exporter(std::shared_ptr<TraceExporter> exporter);
  DispatchBuilder& error_reporter(std::shared_ptr<DispatchErrorReporter> reporter);
  // No worker thread: each item is handled on the thread that submits it,
  // one at a time in submission order, before `submit` returns. For a
  // process that runs one command and waits for its records anyway; the
  // reporter must not submit to the same dispatch.
  DispatchBuilder& on_caller_thread();

  // Disabled without store and exporters; otherwise starts the worker
  // (unless it runs on the caller's thread).
  base::Result<Dispatch, BuildError> build();

 private:
  std::vector<std::shared_ptr<TraceExporter>> exporters_;
  std::shared_ptr<TracingStore> store_;
  std::shared_ptr<DispatchErrorReporter> reporter_;
  bool multiple_stores_ = false;
  bool on_caller_thread_ = false;
};

// This thread's default dispatch: the top of its stack, none when empty.
std::optional<Dispatch> current_dispatch();

// Makes `dispatch` this thread's default while the guard lives.
class DefaultDispatchGuard {
 public:
  explicit DefaultDispatchGuard(const Dispatch& dispatch);
  ~DefaultDispatchGuard();
  DefaultDispatchGuard(const DefaultDispatchGuard&) = delete;
  DefaultDispatchGuard& operator=(const DefaultDispatchGuard&) = delete;

 private:
  bool pushed_;
};

template <typename Step>
decltype(auto) with_default(const Dispatch& dispatch, Step&& step) {
  DefaultDispatchGuard guard(dispatch);
  return std::forward<Step>(step)();
}

}  // namespace kiv::tracing
