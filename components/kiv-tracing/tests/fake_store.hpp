#pragma once
// A scriptable in-memory store and exporter for dispatch tests.

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <chrono>
#include <vector>

#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::tracing::testing {

// Blocks callers until opened.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class FakeStore final : public TracingStore {
 public:
  // Scripts, set before the store is used.
  int failing_writes = 0;
  bool fail_flush = false;
  bool throw_on_write = false;
  Gate* write_gate = nullptr;  // every write waits for it
  bool slow_artifact_records = false;

  base::Status<StoreError> write(const TraceRecord& record) override {
    if (write_gate) write_gate->pass();
    if (throw_on_write) throw std::runtime_error("store broke");
    if (slow_artifact_records && std::holds_alternative<ArtifactRecord>(record)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::lock_guard lock(mutex_);
    if (failing_writes > 0) {
      --failing_writes;
      return base::err(store_error("kiv.tracing.store.record_write_failed"));
    }
    records_.push_back(record);
    return base::Ok{};
  }

  base::Result<ArtifactMetadata, StoreError> write_artifact(ArtifactRequest request) override {
    std::lock_guard lock(mutex_);
    ++artifacts_;
    return request.metadata();
  }

  base::Status<StoreError> flush() override {
    if (fail_flush) return base::err(store_error("kiv.tracing.store.flush_failed"));
    return base::Ok{};
  }

  std::vector<TraceRecord> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }
  int artifacts() {
    std::lock_guard lock(mutex_);
    return artifacts_;
  }

 private:
  std::mutex mutex_;
  std::vector<TraceRecord> records_;
  int artifacts_ = 0;
};

class FakeExporter final : public TraceExporter {
 public:
  bool fail_export = false;
  bool fail_flush = false;

  base::Status<ErrorCode> export_record(const TraceRecord& record) override {
    std::lock_guard lock(mutex_);
    if (fail_export) return base::err(ErrorCode("test.export_failed"));
    records_.push_back(record);
    return base::Ok{};
  }
  base::Status<ErrorCode> flush() override {
    if (fail_flush) return base::err(ErrorCode("test.exporter_flush_failed"));
    return base::Ok{};
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return records_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<TraceRecord> records_;
};

class CollectingReporter final : public DispatchErrorReporter {
 public:
  void report(const DispatchFailure& failure) override {
    std::lock_guard lock(mutex_);
    failures_.push_back(failure);
  }
  std::vector<DispatchFailure> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::mutex mutex_;
  std::vector<DispatchFailure> failures_;
};

}  // namespace kiv::tracing::testing
