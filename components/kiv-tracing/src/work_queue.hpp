#pragma once
// The tracing worker's queue: one multi-producer, single-consumer channel of
// work items, and the handle whose end closes it.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "kiv/tracing/dispatch.hpp"

namespace kiv::tracing::detail {

struct ArtifactWork {
  RunId run_id;
  std::optional<SpanId> span_id;
  NewArtifact artifact;
  OneShotSender<ArtifactReceipt> receipt;
};

struct FlushWork {
  OneShotSender<base::Status<FlushError>> reply;
};

using Work = std::variant<TraceRecord, ArtifactWork, FlushWork>;

// Unbounded multi-producer queue with one consumer.
class Channel {
 public:
  // Hands the item back when the worker is gone.
  std::optional<Work> push(Work work) {
    std::unique_lock lock(mutex_);
    if (receiver_gone_) return std::optional<Work>(std::move(work));
    queue_.push_back(std::move(work));
    bool wake = consumer_waiting_;
    lock.unlock();
    if (wake) ready_.notify_one();
    return std::nullopt;
  }

  // Swaps everything queued into `out` (which must be empty and keeps its
  // capacity for the next round), blocking while nothing is queued; false
  // once every sender is gone and the queue is drained.
  bool pop_all(std::vector<Work>& out) {
    std::unique_lock lock(mutex_);
    consumer_waiting_ = true;
    ready_.wait(lock, [&] { return !queue_.empty() || senders_gone_; });
    consumer_waiting_ = false;
    if (queue_.empty()) return false;
    out.swap(queue_);
    return true;
  }

  void close_senders() {
    std::lock_guard lock(mutex_);
    senders_gone_ = true;
    ready_.notify_one();
  }

  // The worker is gone: later pushes fail and queued items are dropped,
  // closing their reply channels.
  void close_receiver() {
    std::vector<Work> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_gone_ = true;
      dropped.swap(queue_);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Work> queue_;
  bool consumer_waiting_ = false;
  bool senders_gone_ = false;
  bool receiver_gone_ = false;
};

}  // namespace kiv::tracing::detail
