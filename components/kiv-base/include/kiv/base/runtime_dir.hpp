#pragma once
// The per-user folder for private sockets and lock files.

#include <filesystem>

#include "kiv/base/result.hpp"

namespace kiv::base {

// $XDG_RUNTIME_DIR when it is set to an absolute path of a folder owned by
// the current user. Otherwise "kiv-<uid>" under the temporary folder
// ($TMPDIR when set to an absolute path, else /tmp), created 0700 when
// missing; an existing one is refused when it is a symbolic link or no
// folder, belongs to another user, or is open to group or others.
Result<std::filesystem::path> user_runtime_dir();

}  // namespace kiv::base
