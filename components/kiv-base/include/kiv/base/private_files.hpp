#pragma once
// Creating files and folders that other users must not read.

#include <sys/types.h>

#include <filesystem>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

// open(2) with O_NOFOLLOW, O_NOCTTY and O_CLOEXEC added to `flags` (a
// terminal in the file's place never becomes the controlling terminal); a
// new file gets `mode` (less the umask). A symbolic link as the last component fails
// with "refusing to follow the symbolic link {path}".
Result<UniqueFd> open_nofollow(const std::filesystem::path& path, int flags, mode_t mode = 0600);
// The same, failing with the errno value (ELOOP for a symbolic link), for
// callers that word the failure themselves.
Result<UniqueFd, int> open_nofollow_errno(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// Creates `path` and its missing parents as folders 0700; folders that
// already exist keep their mode. Fails when a component is not a folder.
Status<> create_private_dirs(const std::filesystem::path& path);
// The same, failing with the errno value (ENOTDIR when a component is not
// a folder).
Status<int> create_private_dirs_errno(const std::filesystem::path& path);

// Gives a folder we just created exactly mode 0700 (mkdir applies the
// umask), without following a symbolic link put in its place.
Status<> set_private_folder_mode(const std::filesystem::path& path);

}  // namespace kiv::base
