#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "kiv/base/quote.hpp"
#include "kiv/cli_common/output.hpp"
#include "kiv/cli/commands/plugin.hpp"
#include "plugin_paths.hpp"

namespace kiv::cli::commands::plugin {

namespace {

constexpr std::string_view kPrefix = "kiv-";

// The entry names of a directory; nothing when it cannot be read.
std::vector<std::string> entry_names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());  // byte order
  return names;
}

bool is_builtin(const std::string& name) {
  const auto& names = builtin_command_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

void write_to(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

std::optional<Listing> list_in(const std::optional<std::string>& path_value) {
  if (!path_value) return std::nullopt;
  Listing listing;
  std::map<std::string, std::string> seen;
  for (const auto& directory : search_directories(*path_value)) {
    for (const auto& file_name : entry_names(directory)) {
      if (file_name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
      std::string name = file_name.substr(kPrefix.size());
      std::string path = join_path(directory, file_name);
      // File names are anyone's bytes: no control character reaches the terminal.
      std::string shown = kiv::cli_common::terminal_safe(path);
      if (!is_executable_file(path)) {
        listing.warnings.push_back(shown + " is named like an KIV plugin but is not executable");
        continue;
      }
      if (auto first = seen.find(name); first != seen.end()) {
        listing.warnings.push_back(shown + " is shadowed by " + kiv::cli_common::terminal_safe(first->second) +
                                   " earlier on PATH");
        continue;
      }
      if (is_builtin(name)) {
        listing.warnings.push_back(shown + " collides with built-in command `" + kiv::cli_common::terminal_safe(name) +
                                   "`");
      }
      seen.emplace(name, path);
      listing.plugins.push_back(path);
    }
  }
  return listing;
}

CommandResult list() {
  auto listing = list_in(path_variable());
  if (!listing) return kiv::base::err("PATH is not set; no KIV plugins can be discovered");
  std::string text;
  if (listing->plugins.empty()) {
    text = "No KIV plugins were found on PATH.\n";
  } else {
    text = "The following KIV-compatible plugins are available:\n";
    for (const auto& path : listing->plugins) text += kiv::cli_common::terminal_safe(path) + "\n";
  }
  if (auto written = kiv::cli_common::write_output(stdout, text); !written) {
    return kiv::base::err("failed to write plugin list: " + written.error());
  }
  for (const auto& warning : listing->warnings) write_to(stderr, "warning: " + warning + "\n");
  std::fflush(stderr);
  return listing->warnings.empty() ? 0 : 1;
}

}  // namespace kiv::cli::commands::plugin
