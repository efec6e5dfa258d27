#include "supervisor/liveness.hpp"

#include <fstream>

#include <boost/asio/strand.hpp>

#include "supervisor/accounting.hpp"

namespace kiv::daemon {

namespace {

using Strand = asio::strand<asio::io_context::executor_type>;

class Liveness : public std::enable_shared_from_this<Liveness> {
 public:
  // Holds the connection weakly: a Runner that is stopped closes it at once.
  Liveness(const std::shared_ptr<RunnerRegistry>& registry, std::string runner_id,
           std::shared_ptr<ManagedRunnerRuntime> child, const RunnerChannel& channel)
      : registry_(registry), runner_id_(std::move(runner_id)), child_(std::move(child)),
        session_(channel.session()), strand_(asio::make_strand(registry->io)), timer_(strand_) {}

  void start() { schedule(kFirstPing); }

 private:
  void schedule(std::chrono::milliseconds delay) {
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this()](const ErrorCode& error) {
      if (!error) self->step();
    });
  }

  // Whether a call still waits on this very Runner; the watch ends
  // otherwise. Under no lock.
  bool still_wanted() {
    auto registry = registry_.lock();
    if (!registry) return false;
    std::lock_guard lock(registry->mutex);
    auto found = registry->runners.find(runner_id_);
    if (found == registry->runners.end() || found->second->runtime != child_) return false;
    auto& entry = *found->second;
    if (entry.runner.phase() == v1::RUNNER_PHASE_READY && entry.runner.active_operations() > 0) return true;
    entry.liveness_watched = false;
    return false;
  }

  void step() {
    if (!still_wanted()) {
      over_ = true;
      return;
    }
    if (!waiting_) {
      auto session = session_.lock();
      if (!session) {
        over_ = true;
        return;
      }
      waiting_ = true;
      session->ping([self = shared_from_this()](bool answered) {
        asio::post(self->strand_, [self, answered] { self->on_answer(answered); });
      });
      schedule(kPingLimit);
      return;
    }
    if (process_is_stopped(child_->pid())) return stopped_answering();
    schedule(kLateCheck);
  }

  void on_answer(bool answered) {
    waiting_ = false;
    if (over_ || !answered) return;  // a connection that ended is the exit watch's to report
    timer_.cancel();
    schedule(kPingEvery);
  }

  void stopped_answering() {
    over_ = true;
    auto registry = registry_.lock();
    if (!registry) return;
    RunnerChannel channel;
    {
      std::lock_guard lock(registry->mutex);
      auto found = registry->runners.find(runner_id_);
      if (found == registry->runners.end() || found->second->runtime != child_ ||
          found->second->runner.phase() != v1::RUNNER_PHASE_READY)
        return;
      found->second->liveness_watched = false;
      // Hold the connection: retiring lets go of the registry's handle.
      channel = found->second->channel;
      retire_exited_locked(*registry, runner_id_);
    }
    registry->activity.notify_all();
    // The reason reaches the connection's strand before the end the kill
    // brings, so the waiting calls fail with it.
    channel.close(stopped_answering_text());
    (void)child_->kill();
  }

  std::weak_ptr<RunnerRegistry> registry_;
  std::string runner_id_;
  std::shared_ptr<ManagedRunnerRuntime> child_;
  std::weak_ptr<kiv::http::ClientSession> session_;
  Strand strand_;
  asio::steady_timer timer_;
  bool waiting_ = false;  // a ping is out
  bool over_ = false;
};

}  // namespace

std::string stopped_answering_text() {
  return "it stopped answering: its process was stopped and had not answered a ping for " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kPingLimit).count()) +
         " s; the daemon killed it";
}

void watch_liveness_locked(const std::shared_ptr<RunnerRegistry>& registry, const std::string& runner_id) {
  auto found = registry->runners.find(runner_id);
  if (found == registry->runners.end()) return;
  auto& entry = *found->second;
  if (entry.liveness_watched || !entry.runtime || entry.channel.empty()) return;
  entry.liveness_watched = true;
  auto watch = std::make_shared<Liveness>(registry, runner_id, entry.runtime, entry.channel);
  post_to(registry->io, [watch] { watch->start(); });
}

bool process_is_stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may hold anything; the state follows the last ')'.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = line[close + 2];
  return state == 'T' || state == 't';
}

}  // namespace kiv::daemon
