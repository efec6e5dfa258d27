#pragma once
// Stops the test process itself for a while, as a user's SIGSTOP would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "process_stops.hpp"
#include "thread_states.hpp"

namespace kiv::platform::linux_x11 {

// Stops this process until a child sees it stopped and continues it a
// while later; returns once the continuation is counted (its handler may
// run on another thread after this one goes on).
inline void stop_for_a_while() {
  using namespace std::chrono_literals;
  // The measuring thread has taken its first look: one that first runs
  // after the stop would not see it.
  while (!other_threads_sleep()) ::usleep(1000);
  const auto continued_before = continuations();
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls safe after fork in a threaded process.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(parent));
    for (;;) {
      char stat[512] = {};
      const int fd = ::open(path, O_RDONLY);
      const ssize_t read = fd >= 0 ? ::read(fd, stat, sizeof stat - 1) : -1;
      if (fd >= 0) ::close(fd);
      const char* close = read > 0 ? std::strrchr(stat, ')') : nullptr;
      if (close && close[1] == ' ' && close[2] == 'T') break;
      ::usleep(1000);
    }
    ::usleep(300 * 1000);  // long enough for the stop to be measured
    ::kill(parent, SIGCONT);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::raise(SIGSTOP);
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (continuations() == continued_before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_NE(continuations(), continued_before);
}

}  // namespace kiv::platform::linux_x11
