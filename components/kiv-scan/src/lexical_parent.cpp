#include <string>

#include "kiv/scan/producer/coverage.hpp"

namespace kiv::scan {

namespace {

// Drops trailing separators, keeping a lone root.
std::string trimmed(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path) {
  std::string text = trimmed(path.native());
  if (text.empty() || text == "/") return std::nullopt;
  auto slash = text.rfind('/');
  if (slash == std::string::npos) return std::filesystem::path();
  std::string parent = text.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  if (parent.empty()) return std::filesystem::path("/");
  return std::filesystem::path(parent);
}

}  // namespace kiv::scan
