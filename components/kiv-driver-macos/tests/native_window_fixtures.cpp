#include "native_window_fixtures.hpp"

#include <signal.h>
#include <sys/wait.h>

namespace kiv::driver_macos::native::testing {

ProcessId exitedPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

LiveProcess::LiveProcess() {
  pid_t child = ::fork();
  if (child == 0) {
    for (;;) ::pause();
  }
  pid_ = child;
}

LiveProcess::~LiveProcess() {
  if (pid_ <= 0) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  int status = 0;
  ::waitpid(static_cast<pid_t>(pid_), &status, 0);
}

}  // namespace kiv::driver_macos::native::testing
