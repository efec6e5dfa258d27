#pragma once
// The environment a Runner starts with, held to the rule its program is
// held to: whatever it starts, every folder or file in it where the dynamic
// loader, a shell or an interpreter finds code must be closed to other
// users (ours or root's, writable by nobody else, on the whole path).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::daemon {

// Why `environment` ("NAME=value" entries, as the child gets them) would
// let another user's code into the Runner, or nothing. `manifest` is the
// manifest's own environment, which tells a refusal where a variable came
// from; relative paths are the child's, from `working_directory` (empty:
// ours). The loader's variables (LD_*) and the interpreters' option
// variables that load code are refused outright. A refusal names the
// variable, the place and the remedy, worded to follow "its Runner's ":
// "PATH, set by its manifest, holds the folder /srv/team, which is
// writable by group and others (mode 0777); run chmod go-w /srv/team, or
// take it out of PATH". A PATH refusal names `launcher`, a launcher the
// Runner's program runs, as the one that looks commands up there.
kiv::base::Status<std::string> check_runner_environment(const std::vector<std::string>& environment,
                                                        const std::map<std::string, std::string>& manifest,
                                                        const std::filesystem::path& working_directory,
                                                        const std::optional<std::string>& launcher = {});

}  // namespace kiv::daemon
