#include "records.hpp"

namespace kiv::cli_network::family {

kiv::network::RunRecord to_record(const kiv::runs::Run& run) {
  kiv::network::RunRecord out{run.id.str(), run.phase, {}, run.labels, std::nullopt};
  for (const auto& device : run.device_ids) out.device_ids.push_back(device.str());
  if (run.created_at) out.created_at = kiv::network::TimeRecord{run.created_at->seconds, run.created_at->nanos};
  return out;
}

kiv::network::RunnerRecord to_record(const kiv::runners::Runner& runner) {
  return {runner.id.str(),
          runner.device_id.str(),
          runner.runner_class.str(),
          runner.labels,
          kiv::runners::lifecycle_number(runner.lifecycle),
          runner.phase,
          runner.process_id,
          runner.active_operations};
}

kiv::network::RunnerClassRecord to_record(const kiv::runners::RunnerClass& runner_class) {
  kiv::network::RunnerClassRecord out{runner_class.id.str(), std::nullopt, runner_class.display_name, {},
                                      runner_class.available};
  if (runner_class.device_id) out.device_id = runner_class.device_id->str();
  for (auto lifecycle : runner_class.supported_lifecycles)
    out.supported_lifecycles.push_back(kiv::runners::lifecycle_number(lifecycle));
  return out;
}

}  // namespace kiv::cli_network::family
