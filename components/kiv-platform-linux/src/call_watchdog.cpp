#include "call_watchdog.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace kiv::platform::linux_x11 {

namespace {

// How often an armed watchdog looks at the time.
constexpr auto kTick = std::chrono::milliseconds(200);
// A wake later than this is time the process did not run.
constexpr auto kLate = std::chrono::milliseconds(50);

}  // namespace

struct CallWatchdog::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  bool armed = false;
  bool fired = false;
  int socket = -1;
  Clock::time_point deadline{};
  std::function<void()> job;  // waiting for the thread
  std::uint64_t tickets = 0;
  std::uint64_t queued = 0;   // the ticket of `job`
  std::uint64_t running = 0;  // the ticket of the job the thread runs, 0 when none
  // A thread serves only while its generation is the current one: an
  // abandoned thread finishes its job and leaves.
  std::uint64_t generation = 0;
  bool has_thread = false;

  void serve(std::uint64_t own) {
    std::unique_lock lock(mutex);
    while (!stopping && own == generation) {
      if (job) {
        auto next = std::move(job);
        job = nullptr;
        running = queued;
        lock.unlock();
        next();
        next = nullptr;
        lock.lock();
        if (own == generation) running = 0;
        continue;
      }
      if (!armed || fired) {
        changed.wait(lock);
        continue;
      }
      // Wakes now and then while armed: a wake that comes late shows time
      // in which this process did not run (stopped, or starved of the
      // processor), which is not the peer's and moves the deadline on.
      const auto planned = std::min(deadline, Clock::now() + kTick);
      changed.wait_until(lock, planned);
      if (!armed || fired) continue;
      const auto now = Clock::now();
      // Once the process runs again, the call has at least a look's time
      // to take in what the peer sent meanwhile.
      if (now - planned > kLate) deadline = std::max(deadline + (now - planned), now + kTick);
      if (now >= deadline) {
        // Under the lock: the guard cannot disarm, and the socket cannot be
        // closed and reused, while it is shut down.
        fired = true;
        ::shutdown(socket, SHUT_RDWR);
      }
    }
  }
};

CallWatchdog::CallWatchdog() : shared_(std::make_shared<Shared>()) {}

CallWatchdog::~CallWatchdog() {
  bool busy = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->job = nullptr;
    busy = shared_->running != 0;
  }
  shared_->changed.notify_all();
  if (!thread_.joinable()) return;
  // A job under way may wait for a server that never answers: its thread
  // leaves by itself once the job returns.
  if (busy) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void CallWatchdog::start_thread_locked() {
  if (shared_->has_thread) return;
  if (thread_.joinable()) thread_.detach();  // an abandoned one, leaving by itself
  try {
    thread_ = std::thread([shared = shared_, own = shared_->generation] { shared->serve(own); });
    shared_->has_thread = true;
  } catch (const std::system_error&) {
    // No thread to spare: calls run unbounded, jobs are not run.
  }
}

CallWatchdog::Guard CallWatchdog::arm(int socket, Clock::time_point deadline) {
  Guard guard(*this);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->armed = true;
    shared_->fired = false;
    shared_->socket = socket;
    shared_->deadline = deadline;
    start_thread_locked();
    if (!shared_->has_thread) shared_->armed = false;
  }
  shared_->changed.notify_all();
  return guard;
}

bool CallWatchdog::Guard::disarm() {
  if (owner_ == nullptr) return expired_;
  auto& shared = *owner_->shared_;
  std::lock_guard lock(shared.mutex);
  expired_ = shared.fired;
  shared.armed = false;
  shared.fired = false;
  owner_ = nullptr;
  return expired_;
}

void CallWatchdog::expire_now() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->armed || shared_->fired) return;
  shared_->fired = true;
  ::shutdown(shared_->socket, SHUT_RDWR);
}

std::uint64_t CallWatchdog::run(std::function<void()> job) {
  std::uint64_t ticket = 0;
  bool queued = false;
  {
    std::lock_guard lock(shared_->mutex);
    ticket = ++shared_->tickets;
    start_thread_locked();
    if (shared_->has_thread) {
      shared_->job = std::move(job);
      shared_->queued = ticket;
      queued = true;
    }
  }
  if (!queued) {
    job();  // no thread to spare: the job runs here
    return ticket;
  }
  shared_->changed.notify_all();
  return ticket;
}

void CallWatchdog::abandon(std::uint64_t ticket) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->queued == ticket && shared_->job) {
    shared_->job = nullptr;  // not begun: nothing to leave behind
    return;
  }
  if (ticket == 0 || shared_->running != ticket) return;
  ++shared_->generation;
  shared_->has_thread = false;
  shared_->running = 0;
  if (thread_.joinable()) thread_.detach();
  if (shared_->armed) start_thread_locked();
}

}  // namespace kiv::platform::linux_x11
