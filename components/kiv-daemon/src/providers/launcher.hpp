#pragma once
// Launchers: programs that run their argument as a command they look up by
// name on PATH (env, nice, nohup, timeout, sudo, …), named in refusals of
// a PATH others may write. A launcher is known by its file, not by how a
// path spells it: the same file (device and inode) as the launcher's in a
// system folder, or a copy with the same bytes.

#include <optional>
#include <string_view>

namespace kiv::daemon {

// The launcher name of the open file `fd`, or nothing when it is none.
// env is "env".
std::optional<std::string_view> launcher_of(int fd);

}  // namespace kiv::daemon
