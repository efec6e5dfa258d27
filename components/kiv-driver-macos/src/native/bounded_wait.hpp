#pragma once
// Waiting for work that may not finish in time: the work runs on a thread of
// its own and the caller waits at most a fixed time for its answer. A late
// answer is written into the shared state and dropped unread. What the work
// throws (memory that runs out) is thrown again on the caller's thread.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kiv::driver_macos::native {

template <typename T, typename Work>
std::optional<T> nativeWaitBounded(std::chrono::milliseconds limit, Work work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;
    std::exception_ptr failure;
    bool finished = false;
  };
  auto shared = std::make_shared<Shared>();
  auto run = [shared, work = std::move(work)]() mutable {
    std::optional<T> value;
    std::exception_ptr failure;
    // Nothing thrown may leave the thread: that would end the process.
    try {
      value.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }
    // What the work holds (the platform) is let go before the answer, so a
    // caller that has its answer never shares it with this thread.
    { [[maybe_unused]] auto done = std::move(work); }
    std::lock_guard lock(shared->mutex);
    shared->value = std::move(value);
    shared->failure = std::move(failure);
    shared->finished = true;
    shared->done.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (...) {
    run();  // no thread to spare (or no memory for one): wait for the work itself
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; })) return std::nullopt;
  if (shared->failure) std::rethrow_exception(shared->failure);
  return std::move(shared->value);
}

}  // namespace kiv::driver_macos::native
