#include "kiv/base/read_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

Result<std::string, int> read_whole_file(const std::filesystem::path& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return err(errno);
  UniqueFd fd(raw);
  return read_all(fd.get());
}

Result<std::string, int> read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return err(errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace kiv::base
