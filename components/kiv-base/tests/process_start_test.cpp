#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/process_start.hpp"

namespace kiv::base {
namespace {

std::string target_of(int fd) {
  char buffer[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Runs `body` in a child process; its exit code is the result.
template <typename Body>
int in_child(Body body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ProcessStart, ClosedStandardDescriptorsGetDevNull) {
  struct Case {
    const char* name;
    std::initializer_list<int> closed;
  };
  const Case cases[] = {{"stdin", {0}}, {"stdout", {1}}, {"stdin and stdout", {0, 1}}, {"all three", {0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> closed(c.closed);
    int code = in_child([&] {
      int keep = ::open("/proc/self/cmdline", O_RDONLY);  // an open descriptor above 2 stays put
      for (int fd : closed) ::close(fd);
      open_missing_standard_descriptors();
      for (int fd : closed) {
        if (target_of(fd) != "/dev/null") return 10 + fd;
      }
      // The next opened file no longer lands on a standard descriptor.
      int next = ::open("/proc/self/cmdline", O_RDONLY);
      if (next <= 2) return 20;
      if (target_of(keep) != "/proc/" + std::to_string(::getpid()) + "/cmdline") return 21;
      return 0;
    });
    EXPECT_EQ(code, 0);
  }
}

TEST(ProcessStart, BrokenPipeIsIgnoredUntilRestored) {
  int code = in_child([] {
    ignore_broken_pipe_signal();
    int ends[2];
    if (::pipe(ends) != 0) return 10;
    ::close(ends[0]);
    if (::write(ends[1], "x", 1) != -1 || errno != EPIPE) return 11;
    restore_default_signals();
    struct sigaction current {};
    ::sigaction(SIGPIPE, nullptr, &current);
    return current.sa_handler == SIG_DFL ? 0 : 12;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kiv::base
