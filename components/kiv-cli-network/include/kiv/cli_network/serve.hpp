#pragma once
// `kiv serve` and `kiv api-server serve` inside the network module: the
// listener texts become listeners, then the launch runs on the module's own
// event loop, one worker thread per processor core, while the caller waits.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/daemon/endpoints.hpp"
#include "kiv/network/launch_entries.hpp"

namespace kiv::cli_network::serve {

// The --listen texts in order; none gives the default listener beside the
// descriptor path. The first refusal is the result.
kiv::base::Result<std::vector<kiv::daemon::ListenEndpoint>, std::string> listeners_of(
    const std::vector<std::string>& texts, const std::optional<std::filesystem::path>& descriptor_path,
    bool pairing_store_given);

// The module's entry: blocks until the daemon has ended. Throws nothing.
kiv::base::Status<std::string> serve(const kiv::network::LaunchRequest& request);

}  // namespace kiv::cli_network::serve
