#pragma once
// A provider manifest names a program the daemon runs: both are trusted
// only when nobody but their owner (ours, or root) can change them.

#include <filesystem>

#include "kiv/base/result.hpp"
#include "kiv/daemon/providers.hpp"

namespace kiv::daemon {

// The open manifest: a file of ours or root's that group and others cannot
// write.
kiv::base::Status<RunnerProviderConfigError> trusted_manifest(int fd, const std::filesystem::path& manifest);

// The executable an executable runtime names (looked up on the manifest's
// PATH, else the daemon's, when it is a bare name): it must exist, and it,
// the folders on its way and the links it goes through must be ours or
// root's and closed to others; so must a script's interpreter, and every
// place the Runner's environment finds code in (runner_environment.hpp).
// Each start of a Runner checks again.
kiv::base::Status<RunnerProviderConfigError> trusted_executable(const RunnerProviderConfig& config,
                                                                const std::filesystem::path& manifest);

}  // namespace kiv::daemon
