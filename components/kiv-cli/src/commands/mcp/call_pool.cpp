#include "kiv/cli/commands/mcp/call_pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "kiv/base/start_thread.hpp"

namespace kiv::cli::commands::mcp::frontend {

struct CallPool::State {
  struct Job {
    std::function<void()> run;
    std::function<void(std::string)> refuse;
    std::shared_ptr<Slot> slot;
  };

  Limits limits;
  mutable std::mutex mutex;
  std::condition_variable work;
  std::deque<Job> queue;
  std::size_t threads = 0;  // threads that count against the cap
  std::size_t idle = 0;
  std::size_t running = 0;
  bool stopping = false;

  // With the mutex held: a waiting thread takes the next job, else a new
  // thread is started while under the cap. The lock is given up.
  static void wake_or_start(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock);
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
    CallPool::State::Job job = std::move(state->queue.front());
    state->queue.pop_front();
    ++state->running;
    job.slot->running = true;
    lock.unlock();
    try {
      job.run();
    } catch (...) {
      // Nothing thrown leaves a call thread: the job is over.
    }
    job.run = nullptr;  // whatever the job holds goes before the next one starts
    lock.lock();
    --state->running;
    job.slot->running = false;
    // A released place was handed on: this thread is no longer counted.
    if (job.slot->released) return;
  }
  --state->threads;
}

}  // namespace

void CallPool::State::wake_or_start(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock) {
  if (state->idle >= state->queue.size()) {
    lock.unlock();
    state->work.notify_one();
    return;
  }
  if (state->threads >= state->limits.max_running || state->queue.empty()) {
    lock.unlock();
    return;
  }
  ++state->threads;
  auto started = kiv::base::start_detached([state] {
    ::pthread_setname_np(::pthread_self(), "kiv-mcp-call");
    serve(state);
  });
  if (started) {
    lock.unlock();
    return;
  }
  // No new thread: the jobs wait for a running one, or with none left
  // are refused.
  --state->threads;
  std::deque<Job> refused;
  if (state->threads == 0) refused.swap(state->queue);
  lock.unlock();
  for (Job& job : refused) job.refuse(started.error());
}

void CallPool::Slot::release() {
  auto pool = state.lock();
  if (!pool) return;
  std::unique_lock lock(pool->mutex);
  if (!running || released) return;
  released = true;
  --pool->threads;
  State::wake_or_start(pool, lock);
}

CallPool::CallPool() : CallPool(Limits{}) {}

CallPool::CallPool(Limits limits) : state_(std::make_shared<State>()) { state_->limits = limits; }

CallPool::~CallPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work.notify_all();
}

std::shared_ptr<CallPool::Slot> CallPool::submit(std::function<void()> job, std::function<void(std::string)> refuse) {
  auto slot = std::make_shared<Slot>();
  slot->state = state_;
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(State::Job{std::move(job), std::move(refuse), slot});
  State::wake_or_start(state_, lock);
  return slot;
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
