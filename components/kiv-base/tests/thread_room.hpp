#pragma once
// Checks of what a thread that finds no room does, run in a child process
// whose new threads get stacks of a size no thread of the parent had (the
// C library keeps the stacks of ended threads for the next ones): there an
// address-space limit alone decides whether a thread starts.

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>

namespace kiv::testing {

inline constexpr std::size_t kChildStack = std::size_t{16} << 20;

inline std::size_t mapped_now() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Limits the address space to what is mapped now and `room` bytes more;
// RLIM_INFINITY lifts the limit.
inline bool limit_room(rlim_t room) {
  const rlimit limit{room == RLIM_INFINITY ? RLIM_INFINITY : mapped_now() + room, RLIM_INFINITY};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// The exit status of `check` run in a child process: 0 when it held, else
// the number of the first step that did not (128 + the signal that ended it).
inline int in_child(const std::function<int()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, kChildStack);
    ::pthread_setattr_default_np(&attributes);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kiv::testing
