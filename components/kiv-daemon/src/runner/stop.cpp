#include "runner/stop.hpp"

namespace kiv::daemon {

using kiv::base::err;

StopDeadline deadline_after(std::chrono::nanoseconds grace) {
  auto now = Clock::now();
  if (grace > Clock::time_point::max() - now) return std::nullopt;
  return now + std::chrono::duration_cast<Clock::duration>(grace);
}

StopDeadline deadline_after_seconds(std::uint64_t seconds, std::uint32_t nanos) {
  constexpr auto kMostSeconds = static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000'000);
  if (seconds >= kMostSeconds) return std::nullopt;
  return deadline_after(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos));
}

PendingStops::Id PendingStops::add(std::function<void()> hurry) {
  Id id;
  {
    std::lock_guard lock(mutex_);
    id = ++next_;
    if (!hurried_) {
      waiting_.emplace(id, std::move(hurry));
      return id;
    }
    waiting_.emplace(id, nullptr);
  }
  hurry();
  return id;
}

void PendingStops::remove(Id id) {
  std::vector<std::function<void()>> ready;
  asio::io_context* io = nullptr;
  {
    std::lock_guard lock(mutex_);
    waiting_.erase(id);
    if (!waiting_.empty()) return;
    ready.swap(on_empty_);
    io = io_;
  }
  for (auto& done : ready) post_to(*io, std::move(done));
}

void PendingStops::hurry_all() {
  std::vector<std::function<void()>> hurries;
  {
    std::lock_guard lock(mutex_);
    hurried_ = true;
    for (auto& [id, hurry] : waiting_)
      if (hurry) hurries.push_back(std::exchange(hurry, nullptr));
  }
  for (auto& hurry : hurries) hurry();
}

void PendingStops::when_empty(asio::io_context& io, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    io_ = &io;
    if (!waiting_.empty()) {
      on_empty_.push_back(std::move(done));
      return;
    }
  }
  post_to(io, std::move(done));
}

namespace {

// Waits for a child's exit, killing it at the deadline or when hurried.
void await_exit(asio::io_context& io, const std::shared_ptr<PendingStops>& stops, std::shared_ptr<ManagedRunnerRuntime> child,
                StopDeadline deadline, std::function<void(kiv::base::Status<std::string>)> done) {
  struct Wait {
    std::mutex mutex;
    std::optional<asio::steady_timer> timer;
    bool finished = false;
    std::function<void(kiv::base::Status<std::string>)> done;
    // The first outcome wins.
    void finish(kiv::base::Status<std::string> status) {
      std::function<void(kiv::base::Status<std::string>)> callback;
      {
        std::lock_guard lock(mutex);
        if (finished) return;
        finished = true;
        if (timer) timer->cancel();
        callback = std::move(done);
      }
      callback(std::move(status));
    }
  };
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  auto kill = [child, wait] {
    if (auto killed = child->kill(); !killed) wait->finish(err(std::move(killed).error()));
  };
  auto id = stops->add(kill);
  child->wait([stops, id, wait](kiv::base::Status<std::string> status) {
    stops->remove(id);
    wait->finish(std::move(status));
  });
  if (!deadline) return;
  std::lock_guard lock(wait->mutex);
  if (wait->finished) return;
  wait->timer.emplace(io, *deadline);
  wait->timer->async_wait([kill](const ErrorCode& error) {
    if (!error) kill();
  });
}

}  // namespace

void stop_in_place(asio::io_context& io, const std::shared_ptr<PendingStops>& stops, std::shared_ptr<ManagedRunner> entry,
                   StopDeadline deadline, bool force, StopCompletion done) {
  entry->runner.set_phase(v1::RUNNER_PHASE_DRAINING);
  entry->channel = RunnerChannel();  // the connection closes once calls in flight let go of it
  auto child = entry->runtime;
  if (!child) {
    entry->runner.set_phase(v1::RUNNER_PHASE_STOPPED);
    post_to(io, [done = std::move(done)] { done(kiv::base::Ok{}); });
    return;
  }
  if (force) deadline = Clock::now();
  await_exit(io, stops, std::move(child), deadline,
             [entry, done = std::move(done)](kiv::base::Status<std::string> status) {
               if (!status) {
                 done(err(RunnerError::stop_failed(std::move(status).error())));
                 return;
               }
               entry->runner.set_phase(v1::RUNNER_PHASE_STOPPED);
               done(kiv::base::Ok{});
             });
}

}  // namespace kiv::daemon
