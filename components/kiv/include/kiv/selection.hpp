#pragma once
// The root flags --device, --device-id and --run, and what they select on
// a daemon.

#include <optional>

#include "kiv/client.hpp"
#include "kiv/devices.hpp"
#include "kiv/root_selection.hpp"
#include "kiv/runs.hpp"

namespace kiv::selection {

// The Device and Run the root flags name on the connected daemon.
struct ResolvedSelection {
  std::optional<kiv::devices::Device> device;
  std::optional<kiv::runs::Run> run;
};

}  // namespace kiv::selection
