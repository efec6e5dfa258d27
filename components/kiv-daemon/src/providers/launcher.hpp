#pragma once
// Launchers: programs that run their argument as a command they look up by
// name on PATH (env, nice, nohup, timeout, sudo, …). A launcher is known by
// its file, not by how a path spells it: the same file (device and inode)
// as the launcher's in a system folder, or a copy with the same bytes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::daemon {

// The launcher name of the open file `fd`, or nothing when it is none.
// env is "env".
std::optional<std::string_view> launcher_of(int fd);

// Every folder of `path_variable` (an empty or relative entry from
// `working_directory`, as execvp takes it) closed to other users, so that
// no name a launcher looks up there can be another user's; else why not,
// worded to follow "looks its command up on its PATH, ": "where the folder
// /srv/team is writable by group and others (mode 0777); run chmod go-w
// /srv/team".
kiv::base::Status<std::string> check_search_path(std::string_view path_variable,
                                                 const std::filesystem::path& working_directory);

}  // namespace kiv::daemon
