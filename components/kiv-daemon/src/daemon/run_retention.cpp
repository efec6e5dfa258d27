#include "daemon/run_retention.hpp"

namespace kiv::daemon {

void EndedRuns::ended(std::string run_id, std::chrono::system_clock::time_point at) {
  order_.push_back({at, std::move(run_id)});
}

std::vector<std::string> EndedRuns::expired(const RunRetention& retention, std::chrono::system_clock::time_point now) {
  std::vector<std::string> forgotten;
  // Clocks that stepped back make no Run older than it is.
  while (!order_.empty() &&
         (order_.size() > retention.kept_terminal || (now > order_.front().at && now - order_.front().at > retention.kept_for))) {
    forgotten.push_back(std::move(order_.front().run_id));
    order_.pop_front();
  }
  return forgotten;
}

}  // namespace kiv::daemon
