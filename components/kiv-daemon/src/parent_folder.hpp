#pragma once

#include <filesystem>
#include <optional>

namespace kiv::daemon {

// The folder a path's text names as its parent: nothing for an empty path
// or a root, the empty path for a bare file name; "a/b/" has the parent "a".
inline std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  if (path.empty() || path == path.root_path()) return std::nullopt;
  if (path.has_filename()) return path.parent_path();
  return path.parent_path().parent_path();
}

}  // namespace kiv::daemon
