#include "daemon/run_retention.hpp"

namespace kiv::daemon {

void EndedRuns::ended(const std::string& caller, std::string run_id, std::chrono::system_clock::time_point at) {
  by_caller_[caller].push_back({at, std::move(run_id)});
}

std::vector<std::string> EndedRuns::expired(const RunRetention& retention, std::chrono::system_clock::time_point now) {
  std::vector<std::string> forgotten;
  for (auto caller = by_caller_.begin(); caller != by_caller_.end();) {
    auto& order = caller->second;
    // Clocks that stepped back make no Run older than it is.
    while (!order.empty() && (order.size() > retention.kept_terminal ||
                              (now > order.front().at && now - order.front().at > retention.kept_for))) {
      forgotten.push_back(std::move(order.front().run_id));
      order.pop_front();
    }
    caller = order.empty() ? by_caller_.erase(caller) : std::next(caller);
  }
  return forgotten;
}

}  // namespace kiv::daemon
