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
};

}  // namespace kiv::tracing::detail
