#pragma once
// The inherited-socket transport of a Runner child: the daemon's socket pair
// end on descriptor 3, named by KIV_RUNNER_IPC_FD.

#include <string>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::http {

inline constexpr const char* kRunnerIpcVariable = "KIV_RUNNER_IPC_FD";
inline constexpr int kInheritedDescriptor = 3;

// Checks the variable (it must name descriptor 3) and returns a
// close-on-exec, non-blocking copy of descriptor 3; descriptor 3 itself stays
// open until exit but is marked close-on-exec, so that no process started
// later holds the connection. Failures are the transport's texts:
// "KIV_RUNNER_IPC_FD is required", "invalid KIV_RUNNER_IPC_FD: {reason}",
// "KIV_RUNNER_IPC_FD must name inherited descriptor 3", "failed to duplicate
// inherited Runner descriptor: {error}", "failed to configure inherited
// Runner stream: {error}".
kiv::base::Result<kiv::base::UniqueFd, std::string> inherited_transport();

}  // namespace kiv::http
