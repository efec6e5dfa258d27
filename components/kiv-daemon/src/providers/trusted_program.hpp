#pragma once
// The program a Runner provider names, opened so that another user cannot
// have chosen it (kiv::base::open_trusted_file): every folder on its way,
// every link it goes through and the file itself the daemon's user's or
// root's and closed to others.

#include <filesystem>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::daemon {

// The opened file (for reading), or why it is refused, worded to follow the
// program's name: "does not exist", "is in the folder /srv/team, which is
// writable by group and others (mode 0777); run chmod go-w /srv/team",
// "is reached through the symbolic link /tmp/r, which belongs to user …".
// A folder others may write is let through when it is sticky: others can
// then neither rename nor remove the entries of ours that the walk takes.
kiv::base::Result<kiv::base::UniqueFd, std::string> open_trusted_program(const std::filesystem::path& program);

}  // namespace kiv::daemon
