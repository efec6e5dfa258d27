#pragma once
// The runtime of the built-in RunnerClass "kiv.core.local": this very
// executable, started in its Runner role.

#include <filesystem>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/daemon/providers.hpp"

namespace kiv::cli_network::serve {

using FirstPartyRunnerRuntimes = kiv::daemon::ExecutableRunnerRuntime;

// The running executable's path as the system reports it (/proc/self/exe);
// the error is the system's text.
kiv::base::Result<std::filesystem::path, std::string> current_executable();

// `executable` with "__kiv-internal-runner" "local-driver", no working
// directory and KIV_RUNNER_STATE_ROOT=<store root>/runner-state/kiv.core.local.
// A failed `executable` gives "failed to resolve the kiv executable for
// Runner hosting: {}"; a state path that is not UTF-8 "local Runner state
// path is not valid UTF-8: {}". Nothing is created.
kiv::base::Result<FirstPartyRunnerRuntimes, std::string> first_party_runner_runtimes(
    const std::filesystem::path& store_root, const kiv::base::Result<std::filesystem::path, std::string>& executable);

}  // namespace kiv::cli_network::serve
