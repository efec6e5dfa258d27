#include "kiv/api_server/supervision.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <mutex>

namespace kiv::api_server {

namespace {

std::string text_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

struct SupervisionState : std::enable_shared_from_this<SupervisionState> {
  Supervision supervision;
  ShutdownToken shutdown;
  std::function<void(kiv::base::Result<kiv::base::Ok, std::string>)> on_done;

  std::mutex mutex;
  std::vector<std::string> records;
  std::size_t running = 0;
  bool watcher_running = false;
  bool control_stopped = false;
  std::optional<std::string> watcher_failure;

  void listener_ended(std::optional<std::string> failure) {
    bool last = false;
    {
      std::lock_guard lock(mutex);
      if (failure) records.push_back(std::move(*failure));
      else if (!shutdown->cancelled()) records.push_back("API listener stopped before daemon shutdown");
      last = --running == 0;
    }
    shutdown->cancel();
    if (last) stop_control();
  }

  void stop_control() {
    shutdown->cancel();
    supervision.shutdown_control([self = shared_from_this()] {
      {
        std::lock_guard lock(self->mutex);
        self->control_stopped = true;
      }
      self->finish_when_done();
    });
  }

  void watcher_ended(std::optional<std::string> failure) {
    {
      std::lock_guard lock(mutex);
      watcher_running = false;
      watcher_failure = std::move(failure);
    }
    finish_when_done();
  }

  void finish_when_done() {
    std::vector<std::string> result;
    {
      std::lock_guard lock(mutex);
      if (!control_stopped || watcher_running || !on_done) return;
      if (watcher_failure) records.push_back("daemon idle task failed: " + *watcher_failure);
      result = records;
    }
    auto report = std::move(on_done);
    on_done = nullptr;
    if (result.empty()) {
      report(kiv::base::Ok{});
      return;
    }
    std::string joined;
    for (const auto& record : result) joined += (joined.empty() ? "" : "; ") + record;
    report(kiv::base::err(std::move(joined)));
  }
};

}  // namespace

void supervise(Supervision supervision, ShutdownToken shutdown,
               std::function<void(kiv::base::Result<kiv::base::Ok, std::string>)> on_done) {
  auto state = std::make_shared<SupervisionState>();
  state->supervision = std::move(supervision);
  state->shutdown = std::move(shutdown);
  state->on_done = std::move(on_done);
  state->running = state->supervision.listeners.size();
  if (state->supervision.idle_watcher) {
    state->watcher_running = true;
    try {
      state->supervision.idle_watcher(state->shutdown,
                                      [state](std::optional<std::string> failure) { state->watcher_ended(std::move(failure)); });
    } catch (...) {
      state->watcher_ended(text_of(std::current_exception()));
    }
  }
  if (state->running == 0) {
    state->stop_control();
    return;
  }
  for (auto& task : state->supervision.listeners) {
    // Each task reports once, whether it ends or throws.
    auto reported = std::make_shared<std::once_flag>();
    auto done = [state, reported](std::optional<std::string> failure) {
      std::call_once(*reported, [&] { state->listener_ended(std::move(failure)); });
    };
    try {
      task(state->shutdown, done);
    } catch (...) {
      done("API listener task failed: " + text_of(std::current_exception()));
    }
  }
}

namespace {

struct IdleWatcher : std::enable_shared_from_this<IdleWatcher> {
  IdleWatcher(boost::asio::io_context& io, std::chrono::milliseconds idle)
      : strand(boost::asio::make_strand(io)), timer(strand), timeout(idle) {}

  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  boost::asio::steady_timer timer;
  std::chrono::milliseconds timeout;
  std::chrono::milliseconds period;
  std::function<bool()> has_live_runners;
  ShutdownToken shutdown;
  TaskDone on_done;
  std::chrono::steady_clock::time_point last_active;
  std::chrono::steady_clock::time_point next_tick;
  std::once_flag ended;

  void end(std::optional<std::string> failure) {
    std::call_once(ended, [&] { on_done(std::move(failure)); });
  }

  void tick() {
    if (shutdown->cancelled()) {
      end(std::nullopt);
      return;
    }
    try {
      auto now = std::chrono::steady_clock::now();
      if (has_live_runners()) {
        last_active = now;
      } else if (now - last_active >= timeout) {
        shutdown->cancel();
        end(std::nullopt);
        return;
      }
      // Missed ticks are skipped: the next one is the first still ahead.
      while (next_tick <= now) next_tick += period;
    } catch (...) {
      end(text_of(std::current_exception()));
      return;
    }
    timer.expires_at(next_tick);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->tick(); });
  }
};

}  // namespace

void shutdown_when_daemon_idle(boost::asio::io_context& io, std::function<bool()> has_live_runners,
                               std::chrono::milliseconds timeout, ShutdownToken shutdown, TaskDone on_done) {
  auto watcher = std::make_shared<IdleWatcher>(io, timeout);
  watcher->period = std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(1));
  if (watcher->period.count() <= 0) watcher->period = std::chrono::milliseconds(1);
  watcher->has_live_runners = std::move(has_live_runners);
  watcher->shutdown = shutdown;
  watcher->on_done = std::move(on_done);
  watcher->last_active = std::chrono::steady_clock::now();
  watcher->next_tick = watcher->last_active;
  // The token ends the wait at once.
  shutdown->on_cancel([weak = std::weak_ptr<IdleWatcher>(watcher)] {
    if (auto self = weak.lock())
      boost::asio::post(self->strand, [self] { self->timer.cancel(); });
  });
  boost::asio::post(watcher->strand, [watcher] { watcher->tick(); });
}

}  // namespace kiv::api_server
