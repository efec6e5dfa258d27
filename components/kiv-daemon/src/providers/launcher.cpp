#include "providers/launcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "kiv/base/unique_fd.hpp"

namespace kiv::daemon {

namespace {

namespace fs = std::filesystem;

// Programs that run a command named by their arguments, found on PATH.
constexpr std::string_view kLaunchers[] = {
    "env",         "nice",         "nohup",        "timeout",      "stdbuf",     "setsid",      "ionice",
    "chrt",        "taskset",      "xargs",        "sudo",         "doas",       "runuser",     "su",
    "flock",       "time",         "unbuffer",     "xvfb-run",     "dbus-run-session", "dbus-launch", "setpriv",
    "systemd-run", "systemd-inhibit", "systemd-cat", "chroot",     "numactl",    "cgexec",      "firejail",
    "torsocks",    "torify",       "tsocks",       "proxychains",  "proxychains4", "strace",    "ltrace",
    "valgrind",    "gdb",          "nsenter",      "unshare",      "prlimit",    "catchsegv",   "fakeroot",
    "fakechroot",  "proot",        "bwrap",        "schroot",      "sg",         "pkexec",      "ssh-agent",
    "eatmydata",   "faketime",     "trickle",      "nocache",      "chpst",      "setuidgid",   "softlimit",
    "envdir",      "setlock",      "daemonize",    "start-stop-daemon", "setarch", "linux32",   "linux64",
    "aa-exec",     "rlwrap",       "chronic",      "ifne",         "run-one",    "lckdo",       "with-lock-ex",
    "cpulimit",    "gosu",         "su-exec",      "busybox",
};

// The folders a system launcher is installed in.
constexpr std::string_view kSystemFolders[] = {"/usr/bin",       "/bin",           "/usr/sbin",
                                                            "/sbin",          "/usr/local/bin", "/usr/local/sbin"};

// Whether the files `a` (open) and `b` (at `path`, of the same size) hold the same bytes.
bool same_bytes(int a, const fs::path& path, off_t size) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return false;
  kiv::base::UniqueFd b(raw);
  char left[16384];
  char right[sizeof left];
  for (off_t at = 0; at < size;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(size - at, sizeof left));
    ssize_t got_left = ::pread(a, left, want, at);
    ssize_t got_right = ::pread(b.get(), right, want, at);
    if (got_left <= 0 || got_left != got_right || std::memcmp(left, right, static_cast<std::size_t>(got_left)) != 0)
      return false;
    at += got_left;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> launcher_of(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  // The same file first, in any folder; then a copy.
  std::optional<std::string_view> copy;
  for (std::string_view name : kLaunchers) {
    for (std::string_view folder : kSystemFolders) {
      fs::path path = fs::path(folder) / name;
      struct stat installed {};
      if (::stat(path.c_str(), &installed) != 0 || !S_ISREG(installed.st_mode)) continue;
      if (installed.st_dev == file.st_dev && installed.st_ino == file.st_ino) return name;
      if (!copy && installed.st_size == file.st_size && same_bytes(fd, path, file.st_size)) copy = name;
    }
  }
  return copy;
}

}  // namespace kiv::daemon
