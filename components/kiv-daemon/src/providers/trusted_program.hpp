#pragma once
// The program a Runner provider names, opened so that another user cannot
// have chosen it (kiv::base::open_trusted_file): every folder on its way,
// every link it goes through and the file itself the daemon's user's or
// root's and closed to others. A script's interpreter is held to the same
// rule and started from its own checked file, never looked up by the kernel.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The child reads the scripts of a program through descriptors 4, 5, …
inline constexpr int kFirstScriptDescriptor = 4;
// Scripts run through scripts, as deep as this; the kernel's own limit is near.
inline constexpr std::size_t kMostScripts = 4;

// A program ready to start from what was checked.
struct CheckedProgram {
  kiv::base::UniqueFd executable;            // the program, or the interpreter that runs it: never a script
  std::vector<kiv::base::UniqueFd> scripts;  // the program, then each interpreter that is a script itself
  std::vector<std::string> leading;          // the arguments before the program's own, zero first
  std::optional<std::string> launcher;       // a launcher it runs, which looks a command up on PATH
};

// Where a script's interpreter is found.
struct InterpreterLookup {
  std::optional<std::string_view> path_variable;  // the child's PATH, for "#!/usr/bin/env NAME"
  std::filesystem::path working_directory;        // the child's, for a relative interpreter; empty: ours
};

// Opens `program` as open_trusted_program does and, while the file opened
// begins with "#!", the interpreter its line names, by the same rule.
// An interpreter that is env by its file ("#!/usr/bin/env NAME", a link to
// it, a copy) is followed as env would: NAME on the lookup's PATH (else
// /bin:/usr/bin), then checked; env with anything but one command name is
// refused. Any other launcher (launcher.hpp), and a program that is itself
// a launcher, env included, is named in `launcher`: what it looks up on
// PATH is the environment's check (runner_environment.hpp). The arguments
// are the kernel's: the interpreter as written, its argument, the script
// as /dev/fd/N, then everything after the script's argument zero. A
// refusal follows the program's name: "names the interpreter
// /srv/team/sh, which is in the folder /srv/team, which …".
kiv::base::Result<CheckedProgram, std::string> open_checked_program(const std::filesystem::path& program,
                                                                    std::string argument_zero,
                                                                    const InterpreterLookup& lookup);

}  // namespace kiv::daemon
