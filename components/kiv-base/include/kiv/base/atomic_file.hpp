#pragma once
// Replacing a file's contents so that readers see the old or the new
// contents, never a mixture, even after a crash.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::base {

// Writes `contents` to a new temporary file in the target's folder
// (created 0600, never through a symbolic link), gives it `mode`, flushes
// it to disk, renames it over `target` and flushes the folder. A symbolic
// link at `target` is replaced, not followed. On failure the temporary file
// is removed and the target is left as it was (unless only the final
// folder flush failed: the new contents are then in place).
Status<std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                            mode_t mode = 0600, bool sync_directory = true);

}  // namespace kiv::base
