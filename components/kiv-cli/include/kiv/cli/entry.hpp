#pragma once
// Process entry of the kiv executable.

#include <optional>
#include <string>
#include <vector>

namespace kiv::cli {

// The internal marker that starts the Runner child role.
inline constexpr const char* kRunnerMarker = "__kiv-internal-runner";

// Handles the Runner child role when the second argument is exactly the
// marker; answers the process exit code then, nothing otherwise.
std::optional<int> run_if_internal(const std::vector<std::string>& arguments);

// The whole process: never returns, ends the process with its exit code.
[[noreturn]] void run_main(int argc, char** argv);

}  // namespace kiv::cli
