#pragma once
// The Runner child's driver: every call on the facades the in-process
// commands use, through this process's one desktop platform.

#include <memory>

#include "kiv/network/runner_entries.hpp"

namespace kiv::cli::runner {

std::unique_ptr<kiv::network::LocalDriver> make_process_local_driver();

}  // namespace kiv::cli::runner
