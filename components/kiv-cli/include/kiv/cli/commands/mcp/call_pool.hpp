#pragma once
// The threads that run tool calls. Commands block their thread, so each
// runs on a call thread of its own, never on an I/O worker. Threads are
// kept and reused (a warm text-recognition engine stays with its thread);
// at most `max_running` run at once and later calls wait in arrival order;
// threads beyond the first `kept` end after `idle_limit` without work.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kiv::cli::commands::mcp::frontend {

class CallPool {
 public:
  struct Limits {
    std::size_t max_running = 16;
    std::size_t kept = 4;
    std::chrono::milliseconds idle_limit = std::chrono::seconds(60);
  };

  CallPool();
  explicit CallPool(Limits limits);
  // Threads still running a job finish it and then end on their own.
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // Queues the job; it runs on a call thread as soon as one is free.
  void submit(std::function<void()> job);

  // Threads alive now, and jobs running now (for tests).
  std::size_t thread_count() const;
  std::size_t running_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kiv::cli::commands::mcp::frontend
