#include "kiv/cli/commands/mcp/call_pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kiv::cli::commands::mcp::frontend {

struct CallPool::State {
  Limits limits;
  mutable std::mutex mutex;
  std::condition_variable work;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t running = 0;
  bool stopping = false;
};

namespace {

void serve(const std::shared_ptr<CallPool::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (state->queue.empty()) {
      if (state->stopping) break;
      ++state->idle;
      bool woken = state->work.wait_for(lock, state->limits.idle_limit,
                                        [&] { return !state->queue.empty() || state->stopping; });
      --state->idle;
      if (!woken && state->threads > state->limits.kept) break;
      continue;
    }
    std::function<void()> job = std::move(state->queue.front());
    state->queue.pop_front();
    ++state->running;
    lock.unlock();
    job();
    job = nullptr;  // whatever the job holds goes before the next one starts
    lock.lock();
    --state->running;
  }
  --state->threads;
}

}  // namespace

CallPool::CallPool() : CallPool(Limits{}) {}

CallPool::CallPool(Limits limits) : state_(std::make_shared<State>()) { state_->limits = limits; }

CallPool::~CallPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work.notify_all();
}

void CallPool::submit(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // A thread already waiting takes it; else a new one while under the cap.
  if (state_->idle >= state_->queue.size()) {
    lock.unlock();
    state_->work.notify_one();
    return;
  }
  if (state_->threads >= state_->limits.max_running) return;
  ++state_->threads;
  try {
    std::thread thread([state = state_] {
      ::pthread_setname_np(::pthread_self(), "kiv-mcp-call");
      serve(state);
    });
    thread.detach();
  } catch (const std::system_error&) {
    // No new thread: the job waits for a running one.
    --state_->threads;
  }
}

std::size_t CallPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::size_t CallPool::running_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace kiv::cli::commands::mcp::frontend
