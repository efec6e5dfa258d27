#pragma once
// A terminal where a file is expected: the far end of a new pseudo-terminal,
// either at its own /dev/pts path or mounted over a file at a path of the
// test's choosing (which needs the right to mount; a device node made
// elsewhere would not do, the kernel opens a pseudo-terminal only through
// its own file system), and a check that a session leader with no
// controlling terminal does not take it as one by opening it.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kiv::testing {

class TerminalInPlace {
 public:
  TerminalInPlace() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    far_end_ = ::ptsname(master_);
  }
  ~TerminalInPlace() {
    if (!planted_.empty()) {
      ::umount2(planted_.c_str(), MNT_DETACH);
      ::unlink(planted_.c_str());
    }
    if (master_ >= 0) ::close(master_);
  }
  TerminalInPlace(const TerminalInPlace&) = delete;
  TerminalInPlace& operator=(const TerminalInPlace&) = delete;

  // Empty when this machine gives no pseudo-terminals.
  const std::string& far_end() const { return far_end_; }

  // Puts the far end at `path` (a new file, 0600); false when that is not
  // allowed here.
  bool plant_at(const std::filesystem::path& path) {
    if (far_end_.empty()) return false;
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) return false;
    ::close(made);
    if (::mount(far_end_.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ::unlink(path.c_str());
      return false;
    }
    planted_ = path;
    return true;
  }

 private:
  int master_ = -1;
  std::string far_end_;
  std::filesystem::path planted_;
};

// Runs `use` in a child leading a session of its own with no terminal;
// `use` answers what went wrong ("" when what it was given was refused as
// it should be). Answers that, or that the child took the terminal as its
// controlling terminal; "" when neither.
inline std::string in_a_session_without_terminal(const std::function<std::string()>& use) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(pipe[0]);
    std::string said = ::setsid() < 0 ? std::string("no session") : use();
    // With no controlling terminal, /dev/tty cannot be opened.
    const int controlling = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (controlling >= 0) said += (said.empty() ? "" : "; ") + std::string("it took the terminal as its controlling terminal");
    const char* at = said.data();
    for (std::size_t left = said.size(); left > 0;) {
      const ssize_t written = ::write(pipe[1], at, left);
      if (written <= 0) break;
      at += written;
      left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string said;
  char chunk[512];
  for (ssize_t got; (got = ::read(pipe[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child did not end";
  return said;
}

}  // namespace kiv::testing
