#include <sys/stat.h>

#include <cstdlib>

#include "kiv/cli/commands/plugin.hpp"
#include "plugin_paths.hpp"

namespace kiv::cli::commands::plugin {

const std::vector<std::string>& builtin_command_names() {
  static const std::vector<std::string> names = {"run",    "mcp",    "serve",   "doctor",    "invoke",
                                                 "runner", "plugin", "devices", "api-server"};
  return names;
}

// An empty entry would mean the current directory and a relative one would
// depend on where the user stands: neither is searched.
std::vector<std::string> search_directories(std::string_view path_value) {
  std::vector<std::string> directories;
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t colon = path_value.find(':', start);
    if (colon == std::string_view::npos) colon = path_value.size();
    std::string_view entry = path_value.substr(start, colon - start);
    if (!entry.empty() && entry.front() == '/') directories.emplace_back(entry);
    start = colon + 1;
  }
  return directories;
}

std::string join_path(const std::string& directory, std::string_view file_name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += file_name;
  return path;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

std::optional<std::string> resolve_in(std::string_view file_name, const std::optional<std::string>& path_value) {
  if (!path_value || file_name.find('/') != std::string_view::npos) return std::nullopt;
  for (const auto& directory : search_directories(*path_value)) {
    std::string candidate = join_path(directory, file_name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> path_variable() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> resolve(std::string_view file_name) { return resolve_in(file_name, path_variable()); }

}  // namespace kiv::cli::commands::plugin
