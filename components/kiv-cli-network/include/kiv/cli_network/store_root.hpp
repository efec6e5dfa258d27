#pragma once
// Paths of a daemon launch: every relative path is taken against the
// working directory, without any normalisation.

#include <filesystem>
#include <optional>

namespace kiv::cli_network::serve {

// `path` when absolute, else `base` joined with `path`; `..` and `.` stay.
std::filesystem::path resolve_path(const std::filesystem::path& base, const std::filesystem::path& path);

// `--store-root` against the working directory, else `<working directory>/.kiv/store`.
// Nothing is created.
std::filesystem::path store_root(const std::filesystem::path& working_directory,
                                 const std::optional<std::filesystem::path>& given);

}  // namespace kiv::cli_network::serve
