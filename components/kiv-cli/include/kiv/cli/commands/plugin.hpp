#pragma once
// External kiv-<name> plug-ins found on PATH.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/cli/command_result.hpp"
#include "kiv/cli/root_args.hpp"

namespace kiv::cli::commands::plugin {

// The built-in command words a plug-in name collides with.
const std::vector<std::string>& builtin_command_names();

// The directories of a PATH value that are searched: empty and relative
// entries are skipped.
std::vector<std::string> search_directories(std::string_view path_value);

// The first regular file with an execute bit named `file_name` in the
// directories of `path_value` (symbolic links followed). A name holding a
// path separator never matches.
std::optional<std::string> resolve_in(std::string_view file_name, const std::optional<std::string>& path_value);

// resolve_in with the process's PATH.
std::optional<std::string> resolve(std::string_view file_name);

// The whole road of `kiv <name> args...`: without a root selection the
// process is replaced by the plug-in and this returns only on failure.
CommandResult execute(const std::string& name, const std::vector<std::string>& arguments,
                      const std::string& working_directory, const RootSelection& selection);

// A found plug-in with a root selection: the selection is resolved on its
// daemon first. An implicit Run makes the plug-in a child, and the Run is
// stopped with its outcome once it ended (or failed to start); with a Run
// named by --run the plug-in replaces the process.
CommandResult execute_selected(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::string& kiv_path, const std::string& invocation_id,
                               const std::string& store_root, const RootSelection& selection);

// Launches a found plug-in with the three KIV_* variables added to the
// inherited environment. With `replace` the process becomes the plug-in and
// this returns only on failure; otherwise the plug-in runs as a child and
// its exit code is answered (128 plus the signal number when a signal ended
// it, 129 for any other status).
CommandResult execute_resolved(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::string& kiv_path, const std::string& context_json,
                               const std::string& store_root, bool replace);

struct Listing {
  std::vector<std::string> plugins;   // paths, in lookup order
  std::vector<std::string> warnings;  // texts without the "warning: " prefix
};

// The listing over a PATH value; nothing when PATH is unset.
std::optional<Listing> list_in(const std::optional<std::string>& path_value);

// `kiv plugin list`: prints the listing and its warnings; 1 when it warned.
CommandResult list();

}  // namespace kiv::cli::commands::plugin
