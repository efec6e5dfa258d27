// Parent sockets left behind by daemons that ended without their orderly
// shutdown (a crash, SIGKILL): removed at the next start.
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/stale_parent_sockets.hpp"

namespace kiv::daemon {
namespace {

// The process ID of a name "kiv-parent-{pid}-{hex}.sock", or 0.
pid_t parent_socket_pid(std::string_view name) {
  constexpr std::string_view kPrefix = "kiv-parent-";
  constexpr std::string_view kSuffix = ".sock";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == name.size()) return 0;
  long pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : name.substr(dash + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  return static_cast<pid_t>(pid);
}

// EPERM: the process exists under another user.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Nobody accepts on the socket file: a connection is refused.
bool nobody_listens(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  kiv::base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return false;
  int connected;
  do {
    connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  return connected != 0 && errno == ECONNREFUSED;
}

}  // namespace

std::vector<std::filesystem::path> remove_stale_parent_sockets(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> removed;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return removed;
  while (const dirent* entry = ::readdir(listing.get())) {
    pid_t pid = parent_socket_pid(entry->d_name);
    if (pid <= 0 || pid == ::getpid() || process_alive(pid)) continue;
    auto path = folder / entry->d_name;
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (!nobody_listens(path)) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(std::move(path));
  }
  return removed;
}

}  // namespace kiv::daemon
