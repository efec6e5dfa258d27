#include "kiv/platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <climits>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kiv::platform {

bool process_is_running(ProcessId pid) {
  if (pid < 1 || pid > INT_MAX) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

std::optional<std::string> process_executable_path(ProcessId pid) {
  if (pid < 1 || pid > INT_MAX) return std::nullopt;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> process_command_name(ProcessId pid) {
  if (pid < 1 || pid > INT_MAX) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

}  // namespace kiv::platform
