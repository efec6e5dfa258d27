#pragma once
// Starting a Runner child: its environment, its executable, and the spawn
// with the child's end of the socket pair on descriptor 3.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/providers.hpp"
#include "providers/trusted_program.hpp"

namespace kiv::daemon {

// The child's environment from `inherited` ("NAME=value" entries): the
// manifest's entries set over it, KIV_CONTEXT removed, KIV_RUNNER_IPC_FD
// set to "3", then KIV_CONTEXT set to the parent context when there is one.
// A set replaces an entry in place; new names are appended.
std::vector<std::string> child_environment(const std::vector<std::string>& inherited,
                                           const std::map<std::string, std::string>& manifest,
                                           const std::optional<std::string>& parent_context);

// The daemon's own environment as "NAME=value" entries.
std::vector<std::string> own_environment();

// The file to execute: `executable` itself when it has a directory part,
// else the first match on `path_variable` (empty and relative entries
// skipped) that is an executable regular file.
std::optional<std::filesystem::path> find_executable(const std::filesystem::path& executable,
                                                     std::optional<std::string_view> path_variable);

// The file `runtime` starts with the child's `environment`: its executable,
// a bare name looked up on the environment's PATH.
std::optional<std::filesystem::path> executable_file(const ExecutableRunnerRuntime& runtime,
                                                     const std::vector<std::string>& environment);

// The value of PATH among "NAME=value" entries, when set.
std::optional<std::string_view> path_variable(const std::vector<std::string>& environment);

// Spawns `runtime`'s executable with `child_end` on descriptor 3 (cleared of
// close-on-exec), standard input and output on /dev/null, standard error
// inherited, every descriptor from 4 up closed, SIGPIPE at its default, an
// empty signal mask, in the daemon's process group. Returns the process ID,
// or the system's error text.
kiv::base::Result<pid_t, std::string> spawn_child(const ExecutableRunnerRuntime& runtime,
                                                  const std::vector<std::string>& environment,
                                                  kiv::base::UniqueFd child_end);

// The same, but started from `program`, files opened and checked
// beforehand, rather than by its path: what was checked is what runs. The
// arguments are the program's leading ones, then `runtime.arguments`. The
// scripts stay open as descriptors 4, 5, … for their interpreters to read.
kiv::base::Result<pid_t, std::string> spawn_child_from(const CheckedProgram& program,
                                                       const ExecutableRunnerRuntime& runtime,
                                                       const std::vector<std::string>& environment,
                                                       kiv::base::UniqueFd child_end);

}  // namespace kiv::daemon
