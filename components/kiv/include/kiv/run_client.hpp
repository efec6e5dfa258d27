#pragma once
// A Client bound to the Run that Client::run reused or created.

#include <memory>
#include <optional>
#include <vector>

#include "kiv/client.hpp"
#include "kiv/devices.hpp"
#include "kiv/runs.hpp"

namespace kiv::client {

class RunClient {
 public:
  Client client;
  v1::Run run_message;
  kiv::runs::Run run;
  std::vector<v1::Device> run_devices;
  std::optional<v1::Device> device_message;
  std::optional<kiv::devices::Device> device;

  // The capability client routed to a Runner of this Run; makes no call.
  PlacementResult<std::shared_ptr<RunnerHandle>> runner(const RunnerOptions& options = {}) const;
};

}  // namespace kiv::client
