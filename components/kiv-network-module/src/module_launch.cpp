#include "kiv/network/launch_entries.hpp"

#include "kiv/cli_network/serve.hpp"

namespace kiv::network {

extern const LaunchEntries kLaunchEntries;
const LaunchEntries kLaunchEntries{kiv::cli_network::serve::serve};

}  // namespace kiv::network
