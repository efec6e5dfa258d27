#include "worker.hpp"

#include <pthread.h>

#include <utility>

namespace kiv::tracing::detail {

void Worker::run() {
  ::pthread_setname_np(::pthread_self(), "kiv-tracing");
  try {
    std::vector<Work> batch;
    while (channel_->pop_all(batch)) {
      for (Work& work : batch) handle(std::move(work));
      batch.clear();
    }
  } catch (...) {
    // A store, exporter or reporter that throws ends the worker; what is
    // still queued is dropped and its replies close.
  }
  channel_->close_receiver();
}

std::optional<Work> Worker::handle_now(Work work) {
  if (gone_) return std::optional<Work>(std::move(work));
  try {
    handle(std::move(work));
  } catch (...) {
    // As on the thread: the item in hand is dropped and its reply closes.
    gone_ = true;
  }
  return std::nullopt;
}

void Worker::handle(Work work) {
  if (auto* record = std::get_if<TraceRecord>(&work)) {
    write_record(*record);
  } else if (auto* artifact = std::get_if<ArtifactWork>(&work)) {
    write_artifact(std::move(*artifact));
  } else {
    flush(std::move(std::get<FlushWork>(work)));
  }
}

void Worker::write_record(const TraceRecord& record) {
  if (store_) {
    auto written = store_->write(record);
    if (!written) retain(DispatchFailureKind::Store, written.error().code);
  }
  for (const auto& exporter : exporters_) {
    auto exported = exporter->export_record(record);
    if (!exported) retain(DispatchFailureKind::Exporter, exported.error());
  }
}

void Worker::write_artifact(ArtifactWork work) {
  if (!store_) {
    StoreError error = store_error("kiv.tracing.artifacts_require_store");
    retain(DispatchFailureKind::Store, error.code);
    work.receipt.send(base::err(std::move(error)));
    return;
  }
  NewArtifact& artifact = work.artifact;
  EmitBytesOptions& options = artifact.mutable_options();
  ArtifactRequest request{std::move(options.purpose), std::move(options.content_type),
                          std::move(options.file_extension), work.run_id, artifact.id(), artifact.byte_length(),
                          artifact.sha256(), std::move(options.attributes), artifact.take_source()};
  auto stored = store_->write_artifact(std::move(request));
  if (!stored) {
    retain(DispatchFailureKind::Store, stored.error().code);
    work.receipt.send(base::err(std::move(stored).error()));
    return;
  }
  // The record reaches the store before the receipt is answered.
  write_record(ArtifactRecord{work.run_id, work.span_id, *stored});
  work.receipt.send(std::move(stored).value());
}

void Worker::flush(FlushWork work) {
  if (store_) {
    auto flushed = store_->flush();
    if (!flushed) retain(DispatchFailureKind::Flush, flushed.error().code);
  }
  for (const auto& exporter : exporters_) {
    auto flushed = exporter->flush();
    if (!flushed) retain(DispatchFailureKind::Flush, flushed.error());
  }
  if (failures_.empty()) {
    work.reply.send(base::Ok{});
  } else {
    work.reply.send(base::err(FlushError{std::exchange(failures_, {})}));
  }
}

void Worker::retain(DispatchFailureKind kind, ErrorCode code) {
  DispatchFailure failure{std::move(code), kind};
  reporter_->report(failure);
  failures_.push_back(std::move(failure));
}

}  // namespace kiv::tracing::detail
