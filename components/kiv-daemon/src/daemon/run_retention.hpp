#pragma once
// How long the daemon remembers Runs that have ended: running Runs are
// always kept; of the terminal ones, the newest `kept_terminal`, none that
// ended more than `kept_for` ago. A caller may hold at most
// `running_per_caller` running Runs at once.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kiv::daemon {

struct RunRetention {
  std::size_t kept_terminal = 1000;
  std::chrono::system_clock::duration kept_for = std::chrono::hours(24);
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::size_t running_per_caller = 1000;
};

// The terminal Runs in the order they ended.
class EndedRuns {
 public:
  void ended(std::string run_id, std::chrono::system_clock::time_point at);
  // The Runs to forget now, oldest first; they are no longer tracked.
  std::vector<std::string> expired(const RunRetention& retention, std::chrono::system_clock::time_point now);

 private:
  struct Ended {
    std::chrono::system_clock::time_point at;
    std::string run_id;
  };
  std::deque<Ended> order_;
};

}  // namespace kiv::daemon
