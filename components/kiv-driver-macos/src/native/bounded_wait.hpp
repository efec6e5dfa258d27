#pragma once
// Waiting for work that may not finish in time: the work runs on a thread of
// its own and the caller waits at most a fixed time for its answer. A late
// answer is written into the shared state and dropped unread.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace kiv::driver_macos::native {

template <typename T, typename Work>
std::optional<T> nativeWaitBounded(std::chrono::milliseconds limit, Work work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>();
  auto run = [shared, work = std::move(work)]() mutable {
    T value = work();
    // What the work holds (the platform) is let go before the answer, so a
    // caller that has its answer never shares it with this thread.
    { auto done = std::move(work); }
    std::lock_guard lock(shared->mutex);
    shared->value = std::move(value);
    shared->done.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to spare: wait for the work itself
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, limit, [&] { return shared->value.has_value(); })) return std::nullopt;
  return std::move(shared->value);
}

}  // namespace kiv::driver_macos::native
