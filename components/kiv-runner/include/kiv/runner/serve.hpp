#pragma once
// The Runner child: the ten driver services, gRPC health and reflection on
// the connection the daemon hands over as descriptor 3, one event loop on
// the calling thread, until that connection ends.

#include <functional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/network/runner_entries.hpp"

namespace kiv::runner {

// What serving is built from; the defaults are the real ones.
struct ServeSources {
  // The connection to serve, or why there is none (descriptor 3).
  std::function<kiv::base::Result<kiv::base::UniqueFd, std::string>()> transport;
  // The encoded descriptor set of the named services, or why not.
  std::function<kiv::base::Result<std::string>(const std::vector<std::string>&)> descriptor_set;
};

// Builds the loop (a failure is `runtime_not_built`), then the transport,
// the services, health, reflection and the router, and serves until the
// connection ends (`served`). A failure to start is `failed` with its text.
kiv::network::RunnerOutcome serve_local_driver(kiv::network::LocalDriver& driver, const ServeSources& sources = {});

}  // namespace kiv::runner
