#pragma once
// The body of the "kiv-tracing" thread.

#include <memory>
#include <vector>

#include "kiv/tracing/dispatch.hpp"
#include "work_queue.hpp"

namespace kiv::tracing::detail {

// Handles queued items one at a time, in order: records and artifacts go to
// the store and exporters, failures are kept until a flush answers them.
class Worker {
 public:
  Worker(std::shared_ptr<Channel> channel, std::vector<std::shared_ptr<TraceExporter>> exporters,
         std::shared_ptr<TracingStore> store, std::shared_ptr<DispatchErrorReporter> reporter)
      : channel_(std::move(channel)),
        exporters_(std::move(exporters)),
        store_(std::move(store)),
        reporter_(std::move(reporter)) {}

  // Runs until every sender is gone and the queue is drained.
  void run();
  // Handles one item on the calling thread; hands it back, unhandled, once a
  // store, exporter or reporter threw (the worker is then gone for good, as
  // when `run` ends).
  std::optional<Work> handle_now(Work work);

 private:
  void handle(Work work);
  void write_record(const TraceRecord& record);
  void write_artifact(ArtifactWork work);
  void flush(FlushWork work);
  void retain(DispatchFailureKind kind, ErrorCode code);

  std::shared_ptr<Channel> channel_;
  std::vector<std::shared_ptr<TraceExporter>> exporters_;
  std::shared_ptr<TracingStore> store_;
  std::shared_ptr<DispatchErrorReporter> reporter_;
  std::vector<DispatchFailure> failures_;
  bool gone_ = false;
};

// Shared by every copy of one live Dispatch: the queue of the worker thread,
// whose end closes it, or a worker that handles each item on the thread that
// submits it, one item at a time.
class SenderHandle {
 public:
  explicit SenderHandle(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  explicit SenderHandle(std::unique_ptr<Worker> on_caller) : on_caller_(std::move(on_caller)) {}
  ~SenderHandle() {
    if (channel_) channel_->close_senders();
  }
  SenderHandle(const SenderHandle&) = delete;
  SenderHandle& operator=(const SenderHandle&) = delete;

  // Hands the item back when the worker is gone.
  std::optional<Work> push(Work work) {
    if (channel_) return channel_->push(std::move(work));
    std::lock_guard lock(caller_mutex_);
    return on_caller_->handle_now(std::move(work));
  }

 private:
  std::shared_ptr<Channel> channel_;
  std::mutex caller_mutex_;
  std::unique_ptr<Worker> on_caller_;
};

}  // namespace kiv::tracing::detail
