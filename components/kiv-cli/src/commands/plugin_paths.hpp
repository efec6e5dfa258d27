#pragma once
// Path helpers shared by plug-in lookup and listing.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::cli::commands::plugin {

// `directory` joined with `file_name` by one slash.
std::string join_path(const std::string& directory, std::string_view file_name);

// A regular file (symbolic links followed) with at least one execute bit.
bool is_executable_file(const std::string& path);

// The process's PATH, or nothing when it is unset.
std::optional<std::string> path_variable();

}  // namespace kiv::cli::commands::plugin
