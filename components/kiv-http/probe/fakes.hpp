#pragma once
// Fake handlers for every service of both APIs: deterministic answers for
// the tests of the host.

#include <functional>
#include <memory>

#include "kiv/http/health.hpp"
#include "kiv/http/rpc.hpp"

namespace probe {

// Runs `callback` after `milliseconds` on the probe's event loop.
using Later = std::function<void(int milliseconds, std::function<void()> callback)>;

// The seven daemon servers, with an encoding limit when given.
std::vector<std::shared_ptr<const kiv::http::rpc::ServiceServer>> daemon_servers(std::optional<std::size_t> encoding_limit);
// The ten driver servers, with the settings of the Runner child.
std::vector<std::shared_ptr<const kiv::http::rpc::ServiceServer>> driver_servers(Later later);
// Their full names.
std::vector<std::string> driver_service_names();

}  // namespace probe
