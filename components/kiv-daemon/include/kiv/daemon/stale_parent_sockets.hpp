#pragma once
// Parent sockets of daemons that ended without removing them.

#include <filesystem>
#include <vector>

namespace kiv::daemon {

// Removes the parent sockets in `folder` ("kiv-parent-{pid}-….sock") of
// processes that no longer exist (kill(pid, 0) failing with anything but
// EPERM) when they are our own socket files that nobody accepts on; answers
// the paths removed.
std::vector<std::filesystem::path> remove_stale_parent_sockets(const std::filesystem::path& folder);

}  // namespace kiv::daemon
