#include "display_name.hpp"

#include <cstdlib>

namespace kiv::platform::linux_x11 {

std::optional<std::string> resolve_display_name(const std::optional<std::string>& explicit_name) {
  if (explicit_name && !explicit_name->empty()) return explicit_name;
  const char* env = std::getenv("DISPLAY");
  if (env && *env) return std::string(env);
  return std::nullopt;
}

}  // namespace kiv::platform::linux_x11
