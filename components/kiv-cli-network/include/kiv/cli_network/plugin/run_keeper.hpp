#pragma once
// The implicit Run of a command is leased: the daemon ends it (failed) once
// its lease passes without the command reading it. While the command runs,
// a thread of its own reads the Run again every third of the lease; when
// the process dies the reading stops, and the daemon ends the Run.

#include <chrono>
#include <memory>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/connector.hpp"

namespace kiv::cli_network::plugin {

inline constexpr std::chrono::seconds kImplicitRunLease{30};

// Keeps the Run on `connection` until let_go_implicit_run; fails when its
// thread cannot be started.
kiv::base::Status<> keep_implicit_run(std::shared_ptr<kiv::client::Connection> connection, const std::string& run_id);
// Stops keeping it (waiting for a read in flight) and tells the longest
// time the keeping went without a read answered, up to now (a process
// stopped for a while shows it); zero when it was not kept.
std::chrono::steady_clock::duration let_go_implicit_run(const std::string& run_id);

}  // namespace kiv::cli_network::plugin
