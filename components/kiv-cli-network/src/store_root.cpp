#include "kiv/cli_network/store_root.hpp"

namespace kiv::cli_network::serve {

std::filesystem::path resolve_path(const std::filesystem::path& base, const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  return base / path;
}

std::filesystem::path store_root(const std::filesystem::path& working_directory,
                                 const std::optional<std::filesystem::path>& given) {
  if (given) return resolve_path(working_directory, *given);
  return working_directory / ".kiv" / "store";
}

}  // namespace kiv::cli_network::serve
