#pragma once
// The plain error of a routed Runner's call as the capability error invoke
// failures are made from.

#include "kiv/cli_invoke/capability_error.hpp"
#include "kiv/network/runner_call_error.hpp"

namespace kiv::cli_invoke {

// The same kind, text, category and progress as the client library's
// error the plain one stands for.
CapabilityError from_routed(const kiv::network::RunnerCallError& error);

}  // namespace kiv::cli_invoke
