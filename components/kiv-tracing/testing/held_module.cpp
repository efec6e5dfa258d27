// A module whose loading holds the dynamic loader (it runs constructors
// under its lock) until a test lets it go: the constructor writes a byte to
// descriptor $KIV_HELD_MODULE_STARTED_FD, then waits for one on
// $KIV_HELD_MODULE_RELEASE_FD. It gives up after a minute, so that a test
// that cannot let it go fails instead of hanging.

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

extern "C" {
__attribute__((visibility("default"))) int kiv_held_module_released = 0;
}

namespace {

int descriptor(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : -1;
}

__attribute__((constructor)) void hold_the_loader() {
  const int started = descriptor("KIV_HELD_MODULE_STARTED_FD");
  const int release = descriptor("KIV_HELD_MODULE_RELEASE_FD");
  if (started < 0 || release < 0) return;
  char byte = 1;
  if (::write(started, &byte, 1) != 1) return;
  pollfd waiting{release, POLLIN, 0};
  if (::poll(&waiting, 1, 60000) == 1 && ::read(release, &byte, 1) == 1) kiv_held_module_released = 1;
}

}  // namespace
