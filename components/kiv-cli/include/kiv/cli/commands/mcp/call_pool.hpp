#pragma once
// The threads that run tool calls. Commands block their thread, so each
// runs on a call thread of its own, never on an I/O worker. Threads are
// kept and reused (a warm text-recognition engine stays with its thread);
// at most `max_running` run at once and later calls wait in arrival order;
// threads beyond the first `kept` end after `idle_limit` without work. A
// job whose call was answered while it goes on (a command slow to stop
// after a cancellation) gives its place up: its thread then no longer
// counts against the cap and ends when the job returns.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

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

  struct State;

  // One job's place under the cap.
  struct Slot {
    // Gives the place up; the job goes on. Safe after the pool has gone.
    void release();

    // Under the pool's lock.
    std::weak_ptr<State> state;
    bool running = false;
    bool released = false;
  };

  // Queues the job; it runs on a call thread as soon as one is free. When
  // no thread can be started and none is left to run it, `refuse` gets the
  // reason instead (on the thread that found it out).
  std::shared_ptr<Slot> submit(std::function<void()> job, std::function<void(std::string)> refuse);

  // Threads alive now, and jobs running now (for tests).
  std::size_t thread_count() const;
  std::size_t running_count() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kiv::cli::commands::mcp::frontend
