#pragma once
// Process facts every platform answers the same way on a POSIX system.

#include <optional>
#include <string>

#include "kiv/platform/workspace.hpp"

namespace kiv::platform {

// True when a process with this id exists (kill(pid, 0) succeeds or fails with EPERM).
bool process_is_running(ProcessId pid);
// Resolved path of the process's executable; none when unreadable.
std::optional<std::string> process_executable_path(ProcessId pid);
// The kernel's short command name of the process; none when unreadable.
std::optional<std::string> process_command_name(ProcessId pid);

}  // namespace kiv::platform
