#pragma once
// How long the daemon remembers Runs that have ended: running Runs are
// always kept; of each caller's terminal ones, the newest `kept_terminal`,
// none that ended more than `kept_for` ago, so that one caller's churn
// never erases another's outcomes. A caller may hold at most
// `running_per_caller` running Runs at once.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv::daemon {

struct RunRetention {
  std::size_t kept_terminal = 1000;
  std::chrono::system_clock::duration kept_for = std::chrono::hours(24);
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::size_t running_per_caller = 1000;
};

// The terminal Runs of each caller in the order they ended.
class EndedRuns {
 public:
  void ended(const std::string& caller, std::string run_id, std::chrono::system_clock::time_point at);
  // The Runs to forget now, each caller's oldest first; they are no longer
  // tracked.
  std::vector<std::string> expired(const RunRetention& retention, std::chrono::system_clock::time_point now);

 private:
  struct Ended {
    std::chrono::system_clock::time_point at;
    std::string run_id;
  };
  std::map<std::string, std::deque<Ended>> by_caller_;
};

}  // namespace kiv::daemon
