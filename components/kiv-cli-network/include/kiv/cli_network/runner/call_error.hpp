#pragma once
// The client library's capability error as the plain error that crosses the
// network module's boundary.

#include "kiv/client/runner/capability_error.hpp"
#include "kiv/network/runner_call_error.hpp"

namespace kiv::cli_network::runner {

kiv::network::RunnerCallError to_plain(const kiv::client::runner::CapabilityError& error);

}  // namespace kiv::cli_network::runner
