// A module a test plants where kiv looks for its modules: its constructor
// appends the path of its file and a line feed to $KIV_PLANTED_MODULE_MARKER,
// so a test sees which planted copy ever ran; it offers the entry
// `kiv_planted_module` (version 7).

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

__attribute__((constructor)) void record_that_it_ran() {
  const char* marker = ::getenv("KIV_PLANTED_MODULE_MARKER");
  if (marker == nullptr) return;
  Dl_info self{};
  char path[PATH_MAX + 1] = "?";
  if (::dladdr(reinterpret_cast<void*>(&record_that_it_ran), &self) != 0 && self.dli_fname != nullptr &&
      ::realpath(self.dli_fname, path) == nullptr) {
    std::strcpy(path, "?");
  }
  int fd = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::size_t length = std::strlen(path);
  path[length] = '\n';
  [[maybe_unused]] ssize_t written = ::write(fd, path, length + 1);
  ::close(fd);
}

const std::uint32_t kTable = 7;

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* kiv_planted_module(std::uint32_t version) {
  return version == kTable ? &kTable : nullptr;
}
